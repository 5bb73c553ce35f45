/*
 * Builds the pauses between lock tries and runs the tries along them, stopping at the first try
 * that locks or refuses.
 */
#include "core/card/windows/VolumeLockRetry.h"

#include <algorithm>

namespace card {

std::vector<std::chrono::milliseconds> LockRetrySchedule::pauses() const {
    using std::chrono::milliseconds;
    std::vector<milliseconds> schedule;
    // Both bounds are kept at 1 ms or more, so each pause takes at least 1 ms off what is left and
    // the loop ends; the defaults 50, 1000 and 5000 give 50, 100, 200, 400, 800, 1000, 1000, 1000
    // and 450.
    const milliseconds longest = std::max(longestPause, milliseconds{1});
    milliseconds next = std::clamp(firstPause, milliseconds{1}, longest);
    milliseconds left = totalPause;
    while (left > milliseconds::zero()) {
        const milliseconds pause = std::min(next, left);
        schedule.push_back(pause);
        left -= pause;
        next = std::min(next * 2, longest);
    }
    return schedule;
}

bool lockWithRetries(const LockRetrySchedule& schedule, const std::function<LockAttempt()>& tryLock,
                     const std::function<void(std::chrono::milliseconds)>& pause) {
    // The first try comes before any pause, so an empty schedule still tries once, and the try
    // after the last pause decides.
    LockAttempt attempt = tryLock();
    for (const std::chrono::milliseconds wait : schedule.pauses()) {
        if (attempt != LockAttempt::Busy) break;
        pause(wait);
        attempt = tryLock();
    }
    return attempt == LockAttempt::Locked;
}

} // namespace card
