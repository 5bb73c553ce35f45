#pragma once
// Taking every volume of the card's disk before it is written. Windows
// refuses a write into any sector of a mounted volume, whatever handle it
// comes through, so each volume on the disk, with a drive letter or not, is
// locked for this program alone and its file system dismounted; the locks
// are held until the write has been read back, then released, so that the
// system mounts the card once, whole.

#include "core/card/windows/VolumeLockRetry.h"
#include "core/card/windows/WindowsSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace card {

// Locked volumes, released (unlocked, then closed) in the reverse order of
// their taking when destroyed.
class HeldVolumes {
public:
    HeldVolumes() = default;
    HeldVolumes(HeldVolumes&&) noexcept = default;
    HeldVolumes& operator=(HeldVolumes&& other) noexcept;
    HeldVolumes(const HeldVolumes&) = delete;
    HeldVolumes& operator=(const HeldVolumes&) = delete;
    ~HeldVolumes() { release(); }

    void hold(std::unique_ptr<SystemVolume> lockedVolume) { volumes_.push_back(std::move(lockedVolume)); }
    std::size_t size() const { return volumes_.size(); }
    void release();

private:
    std::vector<std::unique_ptr<SystemVolume>> volumes_;
};

// Every volume of a disk taken, or why not: `errorNumber` is the system's
// answer to the open, lock, dismount or query that failed (0 when none came
// with one).
struct TakenVolumes {
    HeldVolumes held;
    bool taken = false;
    long errorNumber = 0;
};

// Every volume with a stretch on disk `diskNumber`, or on it by the disk
// number it tells where it tells no stretches: locked, each asked again
// along the schedule while others hold it open, and only once all are
// locked, dismounted. Not taken when a removable volume cannot be placed on
// a disk, or one of the disk's volumes cannot be taken; those taken before
// are released.
TakenVolumes takeDiskVolumes(WindowsSystem& system, std::uint32_t diskNumber, const LockRetrySchedule& schedule,
                             const Pause& pause);

} // namespace card
