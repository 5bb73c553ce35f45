#include "core/card/linux/LinuxVolumeBackend.h"

#include "core/card/CardStartWrittenLast.h"
#include "core/card/linux/LinuxDeviceHandle.h"
#include "core/card/linux/SysfsDiskDescription.h"
#include "core/card/linux/SysfsDisks.h"
#include "core/card/linux/SysfsFiles.h"
#include "core/text/DriveLetters.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace card {

std::optional<std::string> diskForDriveText(std::string_view driveText,
                                            const std::vector<std::string>& removableDisks) {
    const std::optional<std::size_t> index = driveLetterIndex(driveText);
    if (!index || *index >= removableDisks.size()) return std::nullopt;
    return removableDisks[*index];
}

OpenedDevice LinuxVolumeBackend::openDevice(std::string_view driveText, AccessMode mode) {
    const auto disk = diskForDriveText(driveText, listRemovableDisks(roots_.sysfs));
    if (!disk) return OpenedDevice::failed(OpenFailure::NoSuchCard);
    return openNamedDisk(*disk, mode, std::nullopt);
}

OpenedDevice LinuxVolumeBackend::openHeldDisk(const std::string& disk, dev_t number, AccessMode mode) {
    return openNamedDisk(disk, mode, number);
}

namespace {

OpenFailure desktopFailure(DesktopDiskAccess::DeviceOpen::Outcome outcome) {
    using Outcome = DesktopDiskAccess::DeviceOpen::Outcome;
    switch (outcome) {
    case Outcome::ServiceMissing: return OpenFailure::DesktopServiceMissing;
    case Outcome::PromptCancelled: return OpenFailure::PasswordPromptCancelled;
    case Outcome::Opened:
    case Outcome::Refused: break;
    }
    return OpenFailure::DesktopRefused;
}

std::string joinedMountPoints(const std::vector<std::string>& points) {
    std::string joined;
    for (const std::string& point : points) joined += (joined.empty() ? "" : ", ") + point;
    return joined;
}

// The open device when it is the disk with that number (or no number is held).
OpenedDevice ofHeldDisk(Opened<LinuxDeviceHandle> opened, std::optional<dev_t> number) {
    if (opened && number && opened->deviceNumber() != number) return OpenedDevice::failed(OpenFailure::OtherDisk);
    return opened;
}

} // namespace

OpenedDevice LinuxVolumeBackend::openNamedDisk(const std::string& disk, AccessMode mode, std::optional<dev_t> number) {
    // Reading a mounted card is harmless: nothing is unmounted for it.
    if (mode == AccessMode::Read) return ofHeldDisk(openHandle(roots_.dev / disk, AccessMode::Read), number);
    return openForWriting(disk, number);
}

// The device behind the name is checked before anything is unmounted, only
// its own file systems are unmounted, and the exclusive open must land on
// that same device: a name that moved to another disk meanwhile refuses the
// write, as does a disk other than the one held by its number.
OpenedDevice LinuxVolumeBackend::openForWriting(const std::string& disk, std::optional<dev_t> number) {
    // A write-protected card is refused below in any case; its file systems
    // stay mounted.
    if (readTrimmed(roots_.sysfs / "block" / disk / "ro") == "1") return OpenedDevice::failed(OpenFailure::WriteProtected);
    const std::filesystem::path device = roots_.dev / disk;
    const std::optional<RemovableDevice> checked = removableDeviceBehind(device);
    // Not a removable disk: opened for reading only, so that the media check
    // reports it as it reports any other disk, with nothing unmounted.
    if (!checked) return ofHeldDisk(openHandle(device, AccessMode::Read), number);
    if (number && checked->number != *number) return OpenedDevice::failed(OpenFailure::OtherDisk);
    if (const std::vector<std::string> left = unmounter_.unmountFileSystemsOf(checked->diskName); !left.empty()) {
        return OpenedDevice::failed(OpenFailure::StillInUse, 0, joinedMountPoints(left));
    }
    Opened<LinuxDeviceHandle> opened = openHandle(device, AccessMode::Write);
    if (!opened) return opened;
    if (opened->deviceNumber() != checked->number) return OpenedDevice::failed(OpenFailure::OtherDisk);
    // A write-protected card opens for writing all the same; only its writes fail.
    if (opened->isReadOnly()) return OpenedDevice::failed(OpenFailure::WriteProtected);
    return std::make_unique<CardStartWrittenLast>(std::move(opened).take());
}

std::optional<LinuxVolumeBackend::RemovableDevice>
LinuxVolumeBackend::removableDeviceBehind(const std::filesystem::path& device) const {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    const auto sysfsDevice = sysfsDeviceOf(roots_.sysfs, major(info.st_rdev), minor(info.st_rdev));
    if (!sysfsDevice || !isRemovableDisk(roots_.sysfs, sysfsDevice->diskDir)) return std::nullopt;
    return RemovableDevice{info.st_rdev, sysfsDevice->diskName()};
}

// Writing opens exclusively: that fails while a file system on the card is
// mounted, whose cached view of the card would later be written back over the
// image. It opens for reading too, to read the written blocks back.
Opened<LinuxDeviceHandle> LinuxVolumeBackend::openHandle(const std::filesystem::path& device, AccessMode mode) {
    const int flags = (mode == AccessMode::Read ? O_RDONLY : O_RDWR | O_EXCL) | O_CLOEXEC;
    int fd = ::open(device.c_str(), flags);
    if (fd < 0) {
        const int openError = errno;
        if (!desktop_ || (openError != EACCES && openError != EPERM)) {
            return Opened<LinuxDeviceHandle>::failed(OpenFailure::SystemRefused, openError);
        }
        const DesktopDiskAccess::DeviceOpen opened = desktop_->openDevice(device.string(), mode);
        if (opened.outcome != DesktopDiskAccess::DeviceOpen::Outcome::Opened) {
            return Opened<LinuxDeviceHandle>::failed(desktopFailure(opened.outcome), 0, opened.serviceError);
        }
        fd = opened.descriptor;
    }
    return std::make_unique<LinuxDeviceHandle>(fd, roots_.sysfs);
}

std::vector<std::string> LinuxVolumeBackend::describeDrives() {
    std::vector<std::string> lines;
    for (const std::string& disk : listRemovableDisks(roots_.sysfs)) {
        if (lines.size() == kDriveLetterCount) break;
        lines.push_back(formatDiskDescription(describeDisk(roots_, disk)));
    }
    return lines;
}

std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> desktop) {
    return std::make_unique<LinuxVolumeBackend>(LinuxDeviceRoots{}, std::move(desktop));
}

} // namespace card
