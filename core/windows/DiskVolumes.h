#pragma once
// Taking every volume of the card's disk before it is written. Windows
// refuses a write into any sector of a mounted volume, whatever handle it
// comes through, so each volume on the disk, with a drive letter or not, is
// locked for this program alone and its file system dismounted; the locks
// are held until the write has been read back, then released, so that the
// system mounts the card once, whole.

#include "VolumeLockRetry.h"
#include "WindowsSystem.h"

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

// Every volume with a stretch on disk `diskNumber`: locked, asking again
// along the schedule while others hold it open, then dismounted. Nothing
// when one of them cannot be taken; those taken before it are released.
std::optional<HeldVolumes> takeDiskVolumes(WindowsSystem& system, std::uint32_t diskNumber,
                                           const LockRetrySchedule& schedule, const Pause& pause);

} // namespace card
