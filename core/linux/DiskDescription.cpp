/*
 * Describes one disk from its sysfs entries and udev's records, then renders the line the drive
 * list shows. describeDisk takes the size, the make and model from whichever files the device
 * offers, and labels from the disk and each partition by device number; formatDiskDescription
 * joins them, with formatDecimalSize for the size.
 */
#include "DiskDescription.h"

#include "SysfsDisks.h"
#include "SysfsFiles.h"
#include "UdevLabels.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace card {
namespace fs = std::filesystem;

DiskDescription describeDisk(const LinuxDeviceRoots& roots, const std::string& name) {
    const fs::path diskDir = roots.sysfs / "block" / name;
    DiskDescription disk;
    disk.name = name;
    // sysfs counts in 512-byte sectors whatever the disk's own sector size.
    if (const auto sectors = readFirstLine(diskDir / "size")) disk.sizeBytes = std::strtoull(sectors->c_str(), nullptr, 10) * 512;
    std::error_code error;
    if (fs::exists(diskDir / "device" / "vendor", error)) {
        disk.vendor = readTrimmed(diskDir / "device" / "vendor");
        disk.model = readTrimmed(diskDir / "device" / "model");
    } else {
        // A memory card reports its kind (SD, MMC) and its product name.
        disk.vendor = readTrimmed(diskDir / "device" / "type");
        disk.model = readTrimmed(diskDir / "device" / "name");
    }
    // The disk itself first, then its partitions, so a label on the bare disk leads the list.
    std::vector<fs::path> devices{diskDir};
    const std::vector<fs::path> partitions = partitionDirs(diskDir);
    devices.insert(devices.end(), partitions.begin(), partitions.end());
    for (const fs::path& device : devices) {
        // A device without a readable dev number is skipped, not an error.
        const auto number = readFirstLine(device / "dev");
        if (!number) continue;
        if (auto label = udevFileSystemLabel(roots.udevData, trimmed(*number))) disk.labels.push_back(std::move(*label));
    }
    return disk;
}

std::string formatDecimalSize(std::uint64_t bytes) {
    constexpr std::array<const char*, 5> units{"kB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded as it is printed, so that 999.96 MB shows as 1.0 GB.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

std::string formatDiskDescription(const DiskDescription& disk) {
    std::string text = disk.name + ", " + (disk.sizeBytes == 0 ? "no medium" : formatDecimalSize(disk.sizeBytes));
    const std::string make = trimmed(disk.vendor + " " + disk.model);
    if (!make.empty()) text += ", " + make;
    for (const std::string& label : disk.labels) text += ", \"" + label + "\"";
    return text;
}

} // namespace card
