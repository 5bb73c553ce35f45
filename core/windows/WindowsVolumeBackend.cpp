#include "WindowsVolumeBackend.h"

namespace card {
namespace {

constexpr const char* kDevicePathPrefix = "\\\\.\\";

} // namespace

std::string devicePathFor(std::string_view driveText) {
    return kDevicePathPrefix + std::string(driveText) + ":";
}

std::unique_ptr<DeviceHandle> WindowsVolumeBackend::openDevice(std::string_view driveText, AccessMode mode) {
    return openRawVolume(devicePathFor(driveText), mode);
}

// Windows gives raw volumes to administrators only and has no disk service to
// ask instead; drive letters say which disk they are on their own.
std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> /*desktop*/) {
    return std::make_unique<WindowsVolumeBackend>();
}

} // namespace card
