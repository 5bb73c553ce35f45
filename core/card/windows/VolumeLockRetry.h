#pragma once
// Taking a card's volume for the program alone before it is written. A system
// that shows a newly arrived card to the user (its file manager, indexer,
// virus scanner) holds the volume open for a moment; a lock asked for in that
// moment is refused, and given when asked again a little later. When to ask
// again is a pure schedule, kept apart from the system's lock call.

#include "core/report/OpenFailure.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace card {

// What one try at the lock came to. Busy: someone else holds the volume open
// for now, worth another try. Refused: no later try will do better.
enum class LockAttempt { Locked, Busy, Refused };

struct LockRetrySchedule {
    std::chrono::milliseconds firstPause{50};
    std::chrono::milliseconds longestPause{1000};
    std::chrono::milliseconds totalPause{5000};

    // The pauses between the tries, in order: each twice the one before, none
    // longer than longestPause, together exactly totalPause (the last one cut
    // short to fit). No pauses, and so a single try, when totalPause is 0.
    std::vector<std::chrono::milliseconds> pauses() const;
};

// Tries `tryLock` once, and again after each of the schedule's pauses, until
// it locks or refuses; `pause` waits. True when locked.
bool lockWithRetries(const LockRetrySchedule& schedule, const std::function<LockAttempt()>& tryLock,
                     const std::function<void(std::chrono::milliseconds)>& pause);


using Pause = std::function<void(std::chrono::milliseconds)>;

// Why a write open was refused before anything was written.
struct WriteOpenRefusal {
    OpenFailure failure;
    long errorNumber = 0;
    friend bool operator==(const WriteOpenRefusal&, const WriteOpenRefusal&) = default;
};

// The order of a write open: the media check first, so that a volume that is
// not a removable card (a fixed disk, or a volume that does not tell) is
// never locked or dismounted, but handed on for the card volume's own check
// to report; then the card's write protection, which would otherwise show
// only at the first write, with every file system of the card already let
// go; then the card is taken (locked, its file systems dismounted) before
// anything is written. Nothing: the write may go ahead. `Volume` offers
// isRemovable() (see DeviceHandle), writeProtected() and takeVolume(schedule, pause) (0, or
// the error number; -1 for a refusal without one).
template <class Volume>
std::optional<WriteOpenRefusal> takeIfRemovable(Volume& volume, const LockRetrySchedule& schedule,
                                                const Pause& pause) {
    if (!volume.isRemovable().value_or(false)) return std::nullopt;
    if (volume.writeProtected()) return WriteOpenRefusal{OpenFailure::WriteProtected};
    if (const long error = volume.takeVolume(schedule, pause); error != 0)
        return WriteOpenRefusal{OpenFailure::StillInUse, error > 0 ? error : 0};
    return std::nullopt;
}

} // namespace card
