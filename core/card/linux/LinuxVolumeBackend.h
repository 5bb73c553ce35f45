#pragma once
// Linux: a card is a removable whole-disk block device. Drive letters E, F, G, ...
// name the removable disks that sysfs shows, in the kernel's natural name order.
//
// A user without the right to open the disk gets it from the desktop's disk
// service (DesktopDiskAccess), which asks for the password. Before a card is
// written, every file system mounted from it is unmounted (DiskUnmounter).

#include "core/card/AccessMode.h"
#include "core/card/DesktopDiskAccess.h"
#include "core/card/OpenedDevice.h"
#include "core/card/VolumeBackend.h"
#include "core/card/linux/DiskUnmounter.h"
#include "core/card/linux/LinuxDeviceHandle.h"
#include "core/card/linux/LinuxDeviceRoots.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace card {

// The disk that a drive text names: exactly one letter from E on; A to D and
// anything else name none.
std::optional<std::string> diskForDriveText(std::string_view driveText,
                                            const std::vector<std::string>& removableDisks);

class LinuxVolumeBackend : public VolumeBackend {
public:
    explicit LinuxVolumeBackend(LinuxDeviceRoots roots = {}, std::shared_ptr<DesktopDiskAccess> desktop = nullptr)
        : roots_(roots), desktop_(desktop), unmounter_(std::move(roots), std::move(desktop)) {}
    OpenedDevice openDevice(std::string_view driveText, AccessMode mode) override;
    std::vector<std::string> describeDrives() override;

    // Opens the disk `disk` (sdb) only while its device node still has the
    // device number found when a user was asked about it, whatever the
    // letters name by now; with the same checks and unmounts as a letter's
    // open. OtherDisk when the name leads to another disk.
    OpenedDevice openHeldDisk(const std::string& disk, dev_t number, AccessMode mode);

private:
    // A removable disk as its device node shows it, before it is opened.
    struct RemovableDevice {
        dev_t number;
        std::string diskName;
    };

    OpenedDevice openNamedDisk(const std::string& disk, AccessMode mode, std::optional<dev_t> number);
    OpenedDevice openForWriting(const std::string& disk, std::optional<dev_t> number);
    std::optional<RemovableDevice> removableDeviceBehind(const std::filesystem::path& device) const;
    Opened<LinuxDeviceHandle> openHandle(const std::filesystem::path& device, AccessMode mode);

    LinuxDeviceRoots roots_;
    std::shared_ptr<DesktopDiskAccess> desktop_;
    DiskUnmounter unmounter_;
};

} // namespace card
