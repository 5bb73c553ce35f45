#include "WindowsVolumeBackend.h"

#include "DiskDescription.h"
#include "WindowsDriveDescription.h"

#include <thread>

namespace card {
namespace {

constexpr const char* kDevicePathPrefix = "\\\\.\\";

void sleepFor(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

} // namespace

std::string devicePathFor(std::string_view driveText) {
    return kDevicePathPrefix + std::string(driveText) + ":";
}

WindowsVolumeBackend::WindowsVolumeBackend(LockRetrySchedule lockRetries, Pause pause)
    : lockRetries_(lockRetries), pause_(pause ? std::move(pause) : Pause(sleepFor)) {}

// The card volume asks the same handle for its media type again and reports
// what is not a card; a card that cannot be taken is not opened at all, so
// that nothing is written while a file system may still hold it.
std::unique_ptr<DeviceHandle> WindowsVolumeBackend::openDevice(std::string_view driveText, AccessMode mode) {
    std::unique_ptr<WindowsDeviceHandle> handle = openRawVolume(devicePathFor(driveText), mode);
    if (!handle || mode == AccessMode::Read) return handle;
    if (!takeIfRemovable(*handle, lockRetries_, pause_)) return nullptr;
    return handle;
}

std::vector<std::string> WindowsVolumeBackend::describeDrives() {
    return describeDriveLetters(describeRemovableDrive);
}

// Windows gives raw volumes to administrators only and has no disk service to
// ask instead; drive letters say which disk they are on their own.
std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> /*desktop*/) {
    return std::make_unique<WindowsVolumeBackend>();
}

} // namespace card
