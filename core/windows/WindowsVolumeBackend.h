#pragma once
// Windows: a card is the raw volume behind its drive letter, opened through the
// device path "\\.\X:". Before a card is written, its volume is locked for the
// program alone and its file system dismounted; a volume that is not a
// removable card is left as it is, for the card volume's media check to report.

#include "WindowsDeviceHandle.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace card {

// "\\.\" + drive text + ":", whatever the drive text holds.
std::string devicePathFor(std::string_view driveText);

class WindowsVolumeBackend : public VolumeBackend {
public:
    // `pause` waits between tries at the lock (the thread sleeps by default).
    explicit WindowsVolumeBackend(LockRetrySchedule lockRetries = {}, Pause pause = {});

    std::unique_ptr<DeviceHandle> openDevice(std::string_view driveText, AccessMode mode) override;
    // A line for each letter from E on whose drive is removable, empty for the others.
    std::vector<std::string> describeDrives() override;

private:
    LockRetrySchedule lockRetries_;
    Pause pause_;
};

} // namespace card
