#include "core/card/windows/DiskVolumes.h"

#include "core/card/windows/WindowsDeviceHandle.h"

#include <algorithm>

namespace card {
namespace {

// Where a volume lies as against the disk: on it, elsewhere, or nowhere that
// can be told.
enum class Placement { OnDisk, Elsewhere, Unknown };

Placement placementOf(SystemVolume& volume, std::uint32_t diskNumber, unsigned long& queryError) {
    const VolumeExtents answer = volume.diskExtents();
    queryError = answer.error;
    if (answer.error == 0 && !answer.extents.empty()) {
        const bool onDisk = std::any_of(answer.extents.begin(), answer.extents.end(),
                                        [diskNumber](const DiskExtent& extent) { return extent.diskNumber == diskNumber; });
        return onDisk ? Placement::OnDisk : Placement::Elsewhere;
    }
    // A volume whose driver tells no stretches still tells its device's
    // number, which is the card's only when the device is a disk: a CD-ROM
    // drive's numbers are counted apart.
    if (const std::optional<DeviceNumber> device = volume.deviceNumber()) {
        return device->deviceType == kFileDeviceDisk && device->number == diskNumber ? Placement::OnDisk
                                                                                     : Placement::Elsewhere;
    }
    return Placement::Unknown;
}

// The answers of a drive without a medium (an empty slot of a reader with
// several): no card there, so none of the card's volumes.
bool meansNoMedium(unsigned long error) { return error == kErrorNotReady || error == kErrorNoMediaInDrive; }

struct Found {
    std::vector<std::string> paths; // the disk's volumes
    bool placed = true;             // false: a removable volume lies nowhere that can be told
    long errorNumber = 0;
};

// A volume that does not open to be asked holds no file system that
// Windows could guard; one that lies nowhere that can be told does not
// matter unless it is removable with a medium in, and so may be on the
// card, where it would stay mounted and refuse the write partway.
Found volumesOnDisk(WindowsSystem& system, std::uint32_t diskNumber) {
    Found found;
    for (const std::string& path : system.volumePaths()) {
        const Opened<SystemVolume> volume = system.openVolume(path, VolumeAccess::Query);
        if (!volume) continue;
        unsigned long queryError = 0;
        switch (placementOf(*volume, diskNumber, queryError)) {
        case Placement::OnDisk: found.paths.push_back(path); break;
        case Placement::Elsewhere: break;
        case Placement::Unknown:
            if (volume->removable() && !meansNoMedium(queryError)) return {{}, false, static_cast<long>(queryError)};
            break;
        }
    }
    return found;
}

// The volume opened for the lock and locked, asking both again along the
// schedule while someone else holds the volume; nothing, with the last
// answer's error number, when that never comes.
std::unique_ptr<SystemVolume> lockVolume(WindowsSystem& system, const std::string& path,
                                         const LockRetrySchedule& schedule, const Pause& pause, long& errorNumber) {
    std::unique_ptr<SystemVolume> volume;
    const auto tryLock = [&] {
        if (!volume) {
            Opened<SystemVolume> opened = system.openVolume(path, VolumeAccess::Lock);
            if (!opened) {
                errorNumber = opened.errorNumber();
                return lockAttemptAfter(static_cast<unsigned long>(errorNumber));
            }
            volume = std::move(opened).take();
        }
        const unsigned long error = volume->lock();
        errorNumber = static_cast<long>(error);
        return error == 0 ? LockAttempt::Locked : lockAttemptAfter(error);
    };
    if (!lockWithRetries(schedule, tryLock, pause)) return nullptr;
    return volume;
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

// All locked before any is dismounted: a lock that is refused then leaves
// every file system of the card mounted as it was.
TakenVolumes takeDiskVolumes(WindowsSystem& system, std::uint32_t diskNumber, const LockRetrySchedule& schedule,
                             const Pause& pause) {
    TakenVolumes result;
    const auto refused = [&result](long errorNumber) {
        result.held.release();
        result.errorNumber = errorNumber;
        return std::move(result);
    };
    const Found found = volumesOnDisk(system, diskNumber);
    if (!found.placed) return refused(found.errorNumber);
    std::vector<SystemVolume*> locked;
    for (const std::string& path : found.paths) {
        long error = 0;
        std::unique_ptr<SystemVolume> volume = lockVolume(system, path, schedule, pause, error);
        if (!volume) return refused(error);
        locked.push_back(volume.get());
        result.held.hold(std::move(volume));
    }
    for (SystemVolume* volume : locked) {
        if (const unsigned long error = volume->dismount(); error != 0) return refused(static_cast<long>(error));
    }
    result.taken = true;
    return result;
}

} // namespace card
