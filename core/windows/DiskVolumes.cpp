#include "DiskVolumes.h"

#include "WindowsDeviceHandle.h"

#include <algorithm>

namespace card {
namespace {

// A volume that does not open, or does not say where it lies, holds no
// file system on the card that Windows could guard: a card's own volumes
// answer.
bool liesOnDisk(WindowsSystem& system, const std::string& path, std::uint32_t diskNumber) {
    const std::unique_ptr<SystemVolume> volume = system.openVolume(path, VolumeAccess::Query);
    if (!volume) return false;
    const VolumeExtents answer = volume->diskExtents();
    return std::any_of(answer.extents.begin(), answer.extents.end(),
                       [diskNumber](const DiskExtent& extent) { return extent.diskNumber == diskNumber; });
}

bool take(SystemVolume& volume, const LockRetrySchedule& schedule, const Pause& pause) {
    const auto tryLock = [&] {
        const unsigned long error = volume.lock();
        return error == 0 ? LockAttempt::Locked : lockAttemptAfter(error);
    };
    return lockWithRetries(schedule, tryLock, pause);
}

} // namespace

HeldVolumes& HeldVolumes::operator=(HeldVolumes&& other) noexcept {
    if (this != &other) {
        release();
        volumes_ = std::move(other.volumes_);
        other.volumes_.clear();
    }
    return *this;
}

void HeldVolumes::release() {
    while (!volumes_.empty()) {
        volumes_.back()->unlock();
        volumes_.pop_back();
    }
}

std::optional<HeldVolumes> takeDiskVolumes(WindowsSystem& system, std::uint32_t diskNumber,
                                           const LockRetrySchedule& schedule, const Pause& pause) {
    HeldVolumes held;
    for (const std::string& path : system.volumePaths()) {
        if (!liesOnDisk(system, path, diskNumber)) continue;
        std::unique_ptr<SystemVolume> volume = system.openVolume(path, VolumeAccess::Lock);
        if (!volume || !take(*volume, schedule, pause)) return std::nullopt;
        // Held from here, so that a dismount that fails still unlocks it.
        SystemVolume& locked = *volume;
        held.hold(std::move(volume));
        if (locked.dismount() != 0) return std::nullopt;
    }
    return held;
}

} // namespace card
