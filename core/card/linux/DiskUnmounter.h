#pragma once
// Unmounting every file system of a card before it is written: the desktop
// mounts cards when they are inserted, a mounted file system's cached view of
// the card would later be written back over the image, and the exclusive open
// for writing fails while one is mounted. Nothing goes unless everything can.

#include "core/card/DesktopDiskAccess.h"
#include "core/card/linux/LinuxDeviceRoots.h"
#include "core/card/linux/MountInfo.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace card {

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

class DiskUnmounter {
public:
    // `desktop` may be null: then only root can unmount.
    DiskUnmounter(LinuxDeviceRoots roots, std::shared_ptr<DesktopDiskAccess> desktop)
        : roots_(std::move(roots)), desktop_(std::move(desktop)) {}

    // The mount points of the disk's file systems left mounted, in mount
    // order: empty when none is. A mount covered by another one, or one in
    // use (found without unmounting it, where the right to unmount is there),
    // refuses with all mounts still in place.
    std::vector<std::string> unmountFileSystemsOf(const std::string& disk);

private:
    std::vector<MountedFileSystem> mountsOf(const std::string& disk) const;
    std::vector<std::string> mountPointsLeft(const std::string& disk) const;
    bool unmount(const MountedFileSystem& mount);

    LinuxDeviceRoots roots_;
    std::shared_ptr<DesktopDiskAccess> desktop_;
};

} // namespace card
