#pragma once
// The line that tells which disk a drive letter names, as the drop-down shows
// it behind the letter: the system's name for the disk, its size, make and
// model, file system labels. Each platform finds the parts its own way.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace card {

struct DiskDescription {
    std::string name;            // the system's name for the disk: sdb, mmcblk0, Disk 2; may be empty
    std::uint64_t sizeBytes = 0; // 0: a reader slot without a card
    bool sizeUnknown = false;    // a card is in, but the system does not tell its size
    std::string vendor;
    std::string model;
    std::vector<std::string> labels; // of the file systems on the disk and its partitions
};

// "sdb, 15.9 GB, Generic STORAGE DEVICE, "PHOTOS"", or "no medium" for the size.
std::string formatDiskDescription(const DiskDescription& disk);
// Decimal units with one digit after the point, as disk tools show sizes.
std::string formatDecimalSize(std::uint64_t bytes);

// A line for each drive letter from E on, empty where `describe` has no disk
// for the letter; the list ends with the last letter that names one.
std::vector<std::string> describeDriveLetters(const std::function<std::optional<DiskDescription>(char)>& describe);

} // namespace card
