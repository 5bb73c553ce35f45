#include "core/card/linux/DiskUnmounter.h"

#include "core/card/linux/SysfsDisks.h"

#include <algorithm>
#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>

namespace card {
namespace {

// Whether a file system is in use, asked without unmounting it: marking a
// mount expired fails with EBUSY on a mount in use and with EAGAIN otherwise.
// Without the right to ask (no CAP_SYS_ADMIN), the unmount itself will tell.
bool isInUse(const MountedFileSystem& mount) {
    const bool busy = ::umount2(mount.mountPoint.c_str(), MNT_EXPIRE | UMOUNT_NOFOLLOW) != 0 && errno == EBUSY;
    // A walk into the mount takes the mark away again, so that a second
    // probe (the next try after a refusal) does not unmount it.
    struct stat info {};
    ::stat(mount.mountPoint.c_str(), &info);
    return busy;
}

} // namespace

std::vector<MountedFileSystem> mountsOfDisk(const std::filesystem::path& sysfsRoot, const std::string& disk,
                                            const std::vector<MountEntry>& mounts) {
    std::vector<MountedFileSystem> ofDisk;
    for (const MountEntry& mount : mounts) {
        // Device number 0 is no disk's: proc, tmpfs and the like.
        if (mount.major == 0) continue;
        const auto device = sysfsDeviceOf(sysfsRoot, mount.major, mount.minor);
        if (!device || device->diskName() != disk) continue;
        const bool covered = std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& other) {
            return other.parentId == mount.id && other.mountPoint == mount.mountPoint;
        });
        ofDisk.push_back({device->name, mount.mountPoint, covered});
    }
    return ofDisk;
}

std::vector<MountedFileSystem> DiskUnmounter::mountsOf(const std::string& disk) const {
    return mountsOfDisk(roots_.sysfs, disk, readOwnMountInfo());
}

std::vector<std::string> DiskUnmounter::unmountFileSystemsOf(const std::string& disk) {
    std::vector<MountedFileSystem> left = mountsOf(disk);
    if (std::any_of(left.begin(), left.end(), [](const MountedFileSystem& mount) {
            return mount.covered || isInUse(mount);
        }))
        return mountPointsLeft(disk);
    // Each round unmounts the newest mount, so that one mounted inside
    // another goes first; a mount that does not go ends the attempt.
    constexpr int kMostMounts = 64;
    for (int round = 0; round < kMostMounts && !left.empty(); ++round, left = mountsOf(disk)) {
        if (left.back().covered || !unmount(left.back())) break;
    }
    return mountPointsLeft(disk);
}

// Looked up afresh: a failed attempt may have taken some of the mounts.
std::vector<std::string> DiskUnmounter::mountPointsLeft(const std::string& disk) const {
    std::vector<std::string> points;
    for (const MountedFileSystem& mount : mountsOf(disk)) points.push_back(mount.mountPoint);
    return points;
}

bool DiskUnmounter::unmount(const MountedFileSystem& mount) {
    if (desktop_) {
        switch (desktop_->unmountFileSystem((roots_.dev / mount.deviceName).string())) {
        case DesktopDiskAccess::Unmount::Done: return true;
        case DesktopDiskAccess::Unmount::Failed: return false;
        case DesktopDiskAccess::Unmount::Unavailable: break;
        }
    }
    // Without the service only root may unmount; a busy file system stays.
    return ::umount2(mount.mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0;
}

} // namespace card
