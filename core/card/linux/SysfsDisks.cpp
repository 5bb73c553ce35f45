#include "core/card/linux/SysfsDisks.h"

#include "core/card/linux/KernelNameOrder.h"
#include "core/card/linux/SysfsFiles.h"

#include <algorithm>
#include <string_view>

namespace card {
namespace fs = std::filesystem;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The kernel never marks memory-card disks removable (the card comes and goes
// with the disk), so they are known by name: mmcblkN. An eMMC chip soldered
// to the board has the same name, and is often the system disk; it is told
// apart by the boot and replay-protected areas that only such chips have.
bool isMemoryCardDisk(const fs::path& sysfsRoot, std::string_view name) {
    constexpr std::string_view prefix = "mmcblk";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    if (!std::all_of(name.begin() + prefix.size(), name.end(), isDigit)) return false; // mmcblk0boot0, ...
    std::error_code error;
    const fs::path block = sysfsRoot / "block";
    const std::string disk(name);
    return !fs::exists(block / (disk + "boot0"), error) && !fs::exists(block / (disk + "rpmb"), error);
}

bool hasRemovableFlag(const fs::path& diskDir) {
    const auto flag = readFirstLine(diskDir / "removable");
    return flag && *flag == "1";
}

} // namespace

bool isRemovableDisk(const fs::path& sysfsRoot, const fs::path& diskDir) {
    return isMemoryCardDisk(sysfsRoot, diskDir.filename().string()) || hasRemovableFlag(diskDir);
}

std::vector<std::string> listRemovableDisks(const fs::path& sysfsRoot) {
    std::vector<std::string> disks;
    std::error_code error;
    // What cannot be read names no drive, rather than throwing out of a tooltip.
    for (fs::directory_iterator entry(sysfsRoot / "block", error), end; !error && entry != end; entry.increment(error)) {
        if (isRemovableDisk(sysfsRoot, entry->path())) disks.push_back(entry->path().filename().string());
    }
    std::sort(disks.begin(), disks.end(), kernelNameLess);
    return disks;
}

std::optional<SysfsDevice> sysfsDeviceOf(const fs::path& sysfsRoot, unsigned major, unsigned minor) {
    std::error_code error;
    const fs::path deviceDir =
        fs::canonical(sysfsRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), error);
    if (error) return std::nullopt;
    const bool partition = fs::exists(deviceDir / "partition", error);
    return SysfsDevice{deviceDir.filename().string(), partition ? deviceDir.parent_path() : deviceDir};
}

std::vector<fs::path> partitionDirs(const fs::path& diskDir) {
    std::vector<fs::path> partitions;
    std::error_code error;
    for (fs::directory_iterator entry(diskDir, error), end; !error && entry != end; entry.increment(error)) {
        if (fs::exists(entry->path() / "partition", error)) partitions.push_back(entry->path());
    }
    std::sort(partitions.begin(), partitions.end(), [](const fs::path& a, const fs::path& b) {
        return kernelNameLess(a.filename().string(), b.filename().string());
    });
    return partitions;
}

} // namespace card
