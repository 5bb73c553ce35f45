#pragma once
// The disks that sysfs shows: which of them are cards, which disk a device
// number belongs to, and a disk's partitions.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace card {

// Removable whole disks under sysfs/block, in drive letter order.
std::vector<std::string> listRemovableDisks(const std::filesystem::path& sysfsRoot);

// Whether the disk of this sysfs folder may hold a card: marked removable, or
// a memory-card disk (which the kernel never marks so).
bool isRemovableDisk(const std::filesystem::path& sysfsRoot, const std::filesystem::path& diskDir);

// The device with a device number as sysfs knows it: its name, and the folder
// of the disk it belongs to (itself, or the disk of a partition).
struct SysfsDevice {
    std::string name;
    std::filesystem::path diskDir;
    std::string diskName() const { return diskDir.filename().string(); }
};
std::optional<SysfsDevice> sysfsDeviceOf(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor);

// The disk's partitions, in kernel name order.
std::vector<std::filesystem::path> partitionDirs(const std::filesystem::path& diskDir);

} // namespace card
