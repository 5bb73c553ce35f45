#pragma once
// Linux: a card is a removable whole-disk block device. Drive letters E, F, G, ...
// name the removable disks that sysfs shows, in the kernel's natural name order.
// The roots are parameters so that tests can present a real loop device as a
// removable disk through a sysfs tree of their own.
//
// A user without the right to open the disk gets it from the desktop's disk
// service (DesktopDiskAccess), which asks for the password. Before a card is
// written, every file system mounted from it is unmounted: the desktop mounts
// cards when they are inserted, and the exclusive open for writing would fail.

#include "VolumeBackend.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card {

struct LinuxDeviceRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    std::filesystem::path udevData = "/run/udev/data"; // file system labels, where udev runs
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

// Which disk a drive letter names, as the drop-down shows it.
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

// One line of /proc/self/mountinfo: the mounted device's number and where.
struct MountEntry {
    unsigned id = 0;
    unsigned parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
};
std::vector<MountEntry> parseMountInfo(std::istream& in);

// A file system mounted from a disk or one of its partitions.
struct MountedFileSystem {
    std::string deviceName; // sdb or sdb1
    std::string mountPoint;
    // Something else is mounted over it: unmounting by its path would take
    // that away instead.
    bool covered = false;
};
// The mounts (in mount order) whose device is `disk` or a partition of it.
std::vector<MountedFileSystem> mountsOfDisk(const std::filesystem::path& sysfsRoot, const std::string& disk,
                                            const std::vector<MountEntry>& mounts);

class LinuxVolumeBackend : public VolumeBackend {
public:
    explicit LinuxVolumeBackend(LinuxDeviceRoots roots = {}, std::shared_ptr<DesktopDiskAccess> desktop = nullptr)
        : roots_(std::move(roots)), desktop_(std::move(desktop)) {}
    std::unique_ptr<DeviceHandle> openDevice(std::string_view driveText, AccessMode mode) override;
    std::vector<std::string> describeDrives() override;

private:
    int openDescriptor(const std::filesystem::path& device, AccessMode mode);
    std::vector<MountedFileSystem> mountsOf(const std::string& disk) const;
    bool unmountFileSystemsOf(const std::string& disk);
    bool unmount(const MountedFileSystem& mount);

    LinuxDeviceRoots roots_;
    std::shared_ptr<DesktopDiskAccess> desktop_;
};

} // namespace card
