#include "core/card/windows/WindowsVolumeBackend.h"

#include "core/card/CardStartWrittenLast.h"
#include "core/card/DiskDescription.h"
#include "core/card/windows/WindowsDriveDescription.h"

#include <thread>

namespace card {
namespace {

constexpr const char* kDevicePathPrefix = "\\\\.\\";

void sleepFor(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

// A card to be written, as the write open's order sees it: a disk's volumes
// are taken beside the disk's handle, a card that is a volume through its
// own handle.
class CardToTake {
public:
    CardToTake(WindowsSystem& system, WindowsDeviceHandle& device, const CardLocation& card)
        : system_(system), device_(device), card_(card) {}

    std::optional<bool> isRemovable() { return device_.isRemovable(); }
    bool writeProtected() { return device_.writeProtected(); }

    long takeVolume(const LockRetrySchedule& schedule, const Pause& pause) {
        if (!card_.diskNumber) return device_.takeVolume(schedule, pause);
        TakenVolumes taken = takeDiskVolumes(system_, *card_.diskNumber, schedule, pause);
        if (!taken.taken) return taken.errorNumber != 0 ? taken.errorNumber : -1;
        device_.holdVolumes(std::move(taken.held));
        return 0;
    }

private:
    WindowsSystem& system_;
    WindowsDeviceHandle& device_;
    const CardLocation& card_;
};

} // namespace

std::string devicePathFor(std::string_view driveText) {
    return kDevicePathPrefix + std::string(driveText) + ":";
}

WindowsVolumeBackend::WindowsVolumeBackend(LockRetrySchedule lockRetries, Pause pause,
                                           std::shared_ptr<WindowsSystem> system)
    : lockRetries_(lockRetries), pause_(pause ? std::move(pause) : Pause(sleepFor)), system_(std::move(system)) {}

// The card volume asks the same handle for its media type again and reports
// what is not a card; a card that cannot be taken is not opened at all, so
// that nothing is written while a file system may still hold part of it.
OpenedDevice WindowsVolumeBackend::openDevice(std::string_view driveText, AccessMode mode) {
    return open(driveText, mode, HeldCard{});
}

std::optional<HeldCard> WindowsVolumeBackend::holdCard(std::string_view driveText) {
    const std::optional<CardLocation> card = locateCard(*system_, devicePathFor(driveText)).card;
    if (!card) return std::nullopt;
    const Opened<WindowsDeviceHandle> device = system_->openDevice(card->devicePath, AccessMode::Read);
    if (!device) return HeldCard{card->diskNumber, std::nullopt, std::nullopt};
    return HeldCard{card->diskNumber, device->sizeInBytes(), device->mediaChangeCount()};
}

OpenedDevice WindowsVolumeBackend::openHeldCard(std::string_view driveText, const HeldCard& card, AccessMode mode) {
    return open(driveText, mode, card);
}

namespace {

// Each part the hold told must be told the same by the opened device; one it
// no longer tells (the medium gone, or a count no longer kept) differs.
bool isHeldCard(WindowsDeviceHandle& device, const HeldCard& held) {
    if (held.diskNumber && device.diskNumber() != held.diskNumber) return false;
    if (held.sizeBytes && device.sizeInBytes() != held.sizeBytes) return false;
    if (held.mediaChanges && device.mediaChangeCount() != held.mediaChanges) return false;
    return true;
}

} // namespace

OpenedDevice WindowsVolumeBackend::open(std::string_view driveText, AccessMode mode, const HeldCard& held) {
    const LocatedCard located = locateCard(*system_, devicePathFor(driveText));
    if (!located.card) return OpenedDevice::failed(OpenFailure::NoSuchCard, located.errorNumber);
    const std::optional<CardLocation>& card = located.card;
    Opened<WindowsDeviceHandle> device = system_->openDevice(card->devicePath, mode);
    if (!device) return device;
    // Asked of the handle that is read or written, before anything is taken,
    // so that nothing can come between: the disk the letter led to a moment
    // ago, and the card held, medium and all.
    if (card->diskNumber && device->diskNumber() != card->diskNumber) return OpenedDevice::failed(OpenFailure::OtherDisk);
    if (!isHeldCard(*device, held)) return OpenedDevice::failed(OpenFailure::OtherDisk);
    if (mode == AccessMode::Read) return device;
    CardToTake toTake(*system_, *device, *card);
    if (const std::optional<WriteOpenRefusal> refused = takeIfRemovable(toTake, lockRetries_, pause_))
        return OpenedDevice::failed(refused->failure, refused->errorNumber);
    return std::make_unique<CardStartWrittenLast>(std::move(device).take());
}

std::vector<std::string> WindowsVolumeBackend::describeDrives() {
    return describeDriveLetters(describeRemovableDrive);
}

// Windows gives raw disks and volumes to administrators only and has no disk
// service to ask instead; drive letters say which disk they are on their own.
std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> /*desktop*/) {
    return std::make_unique<WindowsVolumeBackend>();
}

} // namespace card
