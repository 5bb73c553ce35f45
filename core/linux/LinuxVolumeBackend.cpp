#include "LinuxVolumeBackend.h"

#include "DiskDescription.h"
#include "LinuxDeviceHandle.h"
#include "SysfsDisks.h"
#include "SysfsFiles.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>

namespace card {

namespace {
constexpr char kFirstDriveLetter = 'E';
}

std::optional<std::string> diskForDriveText(std::string_view driveText,
                                            const std::vector<std::string>& removableDisks) {
    if (driveText.size() != 1) return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveText.front())));
    if (letter < kFirstDriveLetter || letter > 'Z') return std::nullopt;
    const auto index = static_cast<std::size_t>(letter - kFirstDriveLetter);
    if (index >= removableDisks.size()) return std::nullopt;
    return removableDisks[index];
}

std::unique_ptr<DeviceHandle> LinuxVolumeBackend::openDevice(std::string_view driveText, AccessMode mode) {
    const auto disk = diskForDriveText(driveText, listRemovableDisks(roots_.sysfs));
    if (!disk) return nullptr;
    if (mode == AccessMode::Write) {
        // A write-protected card is refused below in any case; its file
        // systems stay mounted.
        if (readTrimmed(roots_.sysfs / "block" / *disk / "ro") == "1") return nullptr;
        // Only ever the disk that the letter names, and only for writing:
        // reading a mounted card is harmless.
        if (!unmounter_.unmountFileSystemsOf(*disk)) return nullptr;
    }
    const int fd = openDescriptor(roots_.dev / *disk, mode);
    if (fd < 0) return nullptr;
    auto handle = std::make_unique<LinuxDeviceHandle>(fd, roots_.sysfs);
    // A write-protected card opens for writing all the same; only its writes fail.
    if (mode == AccessMode::Write && handle->isReadOnly()) return nullptr;
    return handle;
}

int LinuxVolumeBackend::openDescriptor(const std::filesystem::path& device, AccessMode mode) {
    // Writing opens exclusively: that fails while a file system on the card is
    // mounted, whose cached view of the card would later be written back over
    // the image. It opens for reading too, to read the written blocks back.
    const int flags = (mode == AccessMode::Read ? O_RDONLY : O_RDWR | O_EXCL) | O_CLOEXEC;
    const int fd = ::open(device.c_str(), flags);
    if (fd >= 0 || !desktop_ || (errno != EACCES && errno != EPERM)) return fd;
    return desktop_->openDevice(device.string(), mode);
}

std::vector<std::string> LinuxVolumeBackend::describeDrives() {
    std::vector<std::string> lines;
    for (const std::string& disk : listRemovableDisks(roots_.sysfs)) {
        if (lines.size() == static_cast<std::size_t>('Z' - kFirstDriveLetter + 1)) break;
        lines.push_back(formatDiskDescription(describeDisk(roots_, disk)));
    }
    return lines;
}

std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> desktop) {
    return std::make_unique<LinuxVolumeBackend>(LinuxDeviceRoots{}, std::move(desktop));
}

} // namespace card
