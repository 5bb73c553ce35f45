#pragma once
// Windows: a card is the raw volume behind its drive letter, opened through the
// device path "\\.\X:".

#include "WindowsDeviceHandle.h"

#include <memory>
#include <string>
#include <string_view>

namespace card {

// "\\.\" + drive text + ":", whatever the drive text holds.
std::string devicePathFor(std::string_view driveText);

class WindowsVolumeBackend : public VolumeBackend {
public:
    std::unique_ptr<DeviceHandle> openDevice(std::string_view driveText, AccessMode mode) override;
};

} // namespace card
