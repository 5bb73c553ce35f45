#pragma once
// Which disk a drive letter names, as the drop-down shows it: kernel name,
// size, make and model, file system labels.

#include "LinuxDeviceRoots.h"

#include <cstdint>
#include <string>
#include <vector>

namespace card {

struct DiskDescription {
    std::string name;            // kernel name: sdb, mmcblk0
    std::uint64_t sizeBytes = 0; // 0: a reader slot without a card
    std::string vendor;
    std::string model;
    std::vector<std::string> labels; // of the file systems on the disk and its partitions
};

DiskDescription describeDisk(const LinuxDeviceRoots& roots, const std::string& name);
// "sdb, 15.9 GB, Generic STORAGE DEVICE, "PHOTOS"", or "no medium" for the size.
std::string formatDiskDescription(const DiskDescription& disk);
// Decimal units with one digit after the point, as disk tools show sizes.
std::string formatDecimalSize(std::uint64_t bytes);

} // namespace card
