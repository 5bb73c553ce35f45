/*
 * Mounts a tmpfs with the given options over a temporary folder, reports free space and free
 * inodes through statvfs, and can remount it read-only. The destructor's body detaches the mount
 * before the TempDir member removes the folder.
 */
#include "tests/support/SmallDisk.h"

#include <cerrno>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <system_error>

namespace cardtest {

namespace {

struct statvfs statsOf(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), "statvfs");
    return info;
}

} // namespace

SmallDisk::SmallDisk(const std::string& options) : options_(options) {
    if (::mount("tmpfs", mountPoint_.path().c_str(), "tmpfs", 0, options_.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "mount -t tmpfs -o " + options_);
}

// MNT_DETACH unmounts lazily, so files still open on the disk do not keep the destructor from
// finishing.
SmallDisk::~SmallDisk() { ::umount2(mountPoint_.path().c_str(), MNT_DETACH); }

std::uint64_t SmallDisk::freeBytes() const {
    const struct statvfs stats = statsOf(mountPoint_.path());
    // f_bavail counts blocks free to an unprivileged user, in units of f_frsize; for example, 16
    // blocks of 4096 bytes give 65536.
    return stats.f_bavail * stats.f_frsize;
}

std::uint64_t SmallDisk::freeFiles() const { return statsOf(mountPoint_.path()).f_ffree; }

void SmallDisk::makeReadOnly() {
    if (::mount(nullptr, mountPoint_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "remount read-only");
}

} // namespace cardtest
