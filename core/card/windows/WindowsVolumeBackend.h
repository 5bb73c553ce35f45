#pragma once
// Windows: a drive letter chooses the card, and the card is the whole disk
// its volume lies on, opened through "\\.\PhysicalDriveN" (the volume itself
// where the system names no disk for it). Before a card is written, every
// volume on it is locked for the program alone and its file system
// dismounted; a device that is not a removable card is left as it is, for the
// card volume's media check to report.

#include "core/card/windows/CardLocation.h"
#include "core/card/windows/WindowsDeviceHandle.h"
#include "core/card/windows/WindowsSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card {

// "\\.\" + drive text + ":", whatever the drive text holds.
std::string devicePathFor(std::string_view driveText);

class WindowsVolumeBackend : public VolumeBackend {
public:
    // `pause` waits between tries at a lock (the thread sleeps by default);
    // `system` answers the volume and disk calls (the kernel by default).
    explicit WindowsVolumeBackend(LockRetrySchedule lockRetries = {}, Pause pause = {},
                                  std::shared_ptr<WindowsSystem> system = makeKernelSystem());

    OpenedDevice openDevice(std::string_view driveText, AccessMode mode) override;
    // As openDevice(), for a card named earlier by its disk number: refused,
    // before anything on it is taken, when the device the letter leads to by
    // now is another disk's (a reader unplugged and another device given the
    // letter meanwhile).
    OpenedDevice openHeldDisk(std::string_view driveText, std::uint32_t diskNumber, AccessMode mode);
    // A line for each letter from E on whose drive is removable, empty for the others.
    std::vector<std::string> describeDrives() override;

private:
    OpenedDevice open(std::string_view driveText, AccessMode mode, std::optional<std::uint32_t> heldDiskNumber);

    LockRetrySchedule lockRetries_;
    Pause pause_;
    std::shared_ptr<WindowsSystem> system_;
};

} // namespace card
