/*
 * Gathers what tells a disk apart from sysfs and udev: its size, vendor and model, and the file
 * system labels of the whole disk and then of each partition, in kernel name order.
 */
#include "core/card/linux/SysfsDiskDescription.h"

#include "core/card/linux/SysfsDisks.h"
#include "core/card/linux/SysfsFiles.h"
#include "core/card/linux/UdevLabels.h"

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
    // The whole disk goes first, then its partitions, so labels come in that order.
    std::vector<fs::path> devices{diskDir};
    const std::vector<fs::path> partitions = partitionDirs(diskDir);
    devices.insert(devices.end(), partitions.begin(), partitions.end());
    for (const fs::path& device : devices) {
        // The dev file holds "major:minor", which is trimmed before the udev lookup. A device with
        // no such file, or with no label, adds nothing.
        const auto number = readFirstLine(device / "dev");
        if (!number) continue;
        if (auto label = udevFileSystemLabel(roots.udevData, trimmed(*number))) disk.labels.push_back(std::move(*label));
    }
    return disk;
}

} // namespace card
