#pragma once
// Linux: a card is a removable whole-disk block device. Drive letters E, F, G, ...
// name the removable disks that sysfs shows, in the kernel's natural name order.
// Both roots are parameters so that tests can present a real loop device as a
// removable disk through a sysfs tree of their own.

#include "VolumeBackend.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card {

struct LinuxDeviceRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
};

// Removable whole disks under sysfs/block, in drive letter order.
std::vector<std::string> listRemovableDisks(const std::filesystem::path& sysfsRoot);

// Kernel name order: letters compare shorter-first (sdz < sdaa), digits by value
// (loop2 < loop10).
bool kernelNameLess(std::string_view a, std::string_view b);

// The disk that a drive text names: exactly one letter from E on; A to D and
// anything else name none.
std::optional<std::string> diskForDriveText(std::string_view driveText,
                                            const std::vector<std::string>& removableDisks);

class LinuxVolumeBackend : public VolumeBackend {
public:
    explicit LinuxVolumeBackend(LinuxDeviceRoots roots = {}) : roots_(std::move(roots)) {}
    std::unique_ptr<DeviceHandle> openDevice(std::string_view driveText, AccessMode mode) override;

private:
    LinuxDeviceRoots roots_;
};

} // namespace card
