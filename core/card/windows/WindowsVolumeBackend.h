#pragma once
// Windows: a drive letter chooses the card, and the card is the whole disk
// its volume lies on, opened through "\\.\PhysicalDriveN" (the volume itself
// where the system names no disk for it). Before a card is written, every
// volume on it is locked for the program alone and its file system
// dismounted; a device that is not a removable card is left as it is, for the
// card volume's media check to report.

#include "core/card/AccessMode.h"
#include "core/card/OpenedDevice.h"
#include "core/card/VolumeBackend.h"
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

// A card as it was found when it was named, to know it again at the open:
// its disk, and the medium in that disk's drive, since a disk keeps its
// number when another card is put into the same reader. Each part that the
// system did not tell is left empty, and is not compared.
struct HeldCard {
    std::optional<std::uint32_t> diskNumber{};
    std::optional<std::uint64_t> sizeBytes{};    // the whole disk's, not the letter's volume's
    std::optional<std::uint32_t> mediaChanges{}; // the drive's media-change count
};

class WindowsVolumeBackend : public VolumeBackend {
public:
    // `pause` waits between tries at a lock (the thread sleeps by default);
    // `system` answers the volume and disk calls (the kernel by default).
    explicit WindowsVolumeBackend(LockRetrySchedule lockRetries = {}, Pause pause = {},
                                  std::shared_ptr<WindowsSystem> system = makeKernelSystem());

    OpenedDevice openDevice(std::string_view driveText, AccessMode mode) override;
    // The card the letter leads to now, asked of its device opened for
    // reading (which reads nothing); nothing when the letter leads to no
    // device. Where the device does not open (no administrator), only its
    // disk number is held.
    std::optional<HeldCard> holdCard(std::string_view driveText);
    // As openDevice(), for a card held earlier: refused (OtherDisk), before
    // anything on it is taken, when the device the letter leads to by now is
    // another disk's (a reader unplugged and another device given the letter
    // meanwhile), or holds another medium (another card in the same reader:
    // its size or the drive's media-change count differs).
    OpenedDevice openHeldCard(std::string_view driveText, const HeldCard& card, AccessMode mode);
    // A line for each letter from E on whose drive is removable, empty for the others.
    std::vector<std::string> describeDrives() override;

private:
    OpenedDevice open(std::string_view driveText, AccessMode mode, const HeldCard& held);

    LockRetrySchedule lockRetries_;
    Pause pause_;
    std::shared_ptr<WindowsSystem> system_;
};

} // namespace card
