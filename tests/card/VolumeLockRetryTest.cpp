// When the lock on a card's volume is asked for again: the schedule of pauses
// and the tries along it, with a stand-in for the system's lock call and a
// clock that only records the pauses.

#include "core/card/windows/VolumeLockRetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using card::LockAttempt;
using card::LockRetrySchedule;
using std::chrono::milliseconds;

// Adds the pauses up, to be checked against the schedule's total.
milliseconds sum(const std::vector<milliseconds>& pauses) {
    return std::accumulate(pauses.begin(), pauses.end(), milliseconds{0});
}

// The three fields are the first pause, the longest pause and the total. The default doubles 50 ms
// up to 800, holds at 1000 three times and ends on 450, the remainder of 5000. With 10, 30 and 100
// the pauses run 10, 20, 30, 30 and a last 10.
TEST(LockRetrySchedule, PausesGrowToTheLongestAndAddUpToTheTotal) {
    struct Case {
        LockRetrySchedule schedule;
        std::vector<milliseconds> expected;
    };
    // A first pause of 500 under a longest of 200 becomes 200, and the second is cut to 100 to
    // stop at a total of 300; a total of zero leaves no pause at all.
    const std::vector<Case> table{
        {{},
         {milliseconds{50}, milliseconds{100}, milliseconds{200}, milliseconds{400}, milliseconds{800},
          milliseconds{1000}, milliseconds{1000}, milliseconds{1000}, milliseconds{450}}},
        {{milliseconds{10}, milliseconds{30}, milliseconds{100}},
         {milliseconds{10}, milliseconds{20}, milliseconds{30}, milliseconds{30}, milliseconds{10}}},
        // A first pause longer than the longest, or than the whole, is cut down.
        {{milliseconds{500}, milliseconds{200}, milliseconds{300}}, {milliseconds{200}, milliseconds{100}}},
        {{milliseconds{500}, milliseconds{1000}, milliseconds{120}}, {milliseconds{120}}},
        {{milliseconds{50}, milliseconds{1000}, milliseconds{0}}, {}},
    };
    for (const Case& c : table) {
        EXPECT_EQ(c.schedule.pauses(), c.expected);
        EXPECT_EQ(sum(c.schedule.pauses()), c.schedule.totalPause);
    }
}

// With a first and longest pause of zero each pause is raised to 1 ms, so a 40 ms total still ends
// after 40 pauses.
TEST(LockRetrySchedule, ZeroPausesCannotMakeItEndless) {
    const LockRetrySchedule schedule{milliseconds{0}, milliseconds{0}, milliseconds{40}};
    EXPECT_EQ(schedule.pauses(), std::vector<milliseconds>(40, milliseconds{1}));
}

// The lock answers from a script, one answer a try; the last answer repeats.
struct ScriptedLock {
    explicit ScriptedLock(std::vector<LockAttempt> script) : answers(std::move(script)) {}

    std::vector<LockAttempt> answers;
    std::size_t tries = 0;
    std::vector<milliseconds> paused;

    // Runs the retry loop with the scripted answers as the lock call and a pause that only records
    // its length, so no time passes.
    bool run(const LockRetrySchedule& schedule) {
        return card::lockWithRetries(
            schedule,
            [this] {
                // The index stops at the last answer, which then repeats for every later try; the
                // script must hold at least one answer.
                const LockAttempt answer = answers[std::min(tries, answers.size() - 1)];
                ++tries;
                return answer;
            },
            [this](milliseconds pause) { paused.push_back(pause); });
    }
};

TEST(LockWithRetries, TriesAgainOnlyWhileTheVolumeIsBusy) {
    const LockRetrySchedule schedule{};
    const std::vector<milliseconds> pauses = schedule.pauses();
    struct Case {
        const char* what;
        std::vector<LockAttempt> answers;
        bool locked;
        std::size_t tries;
    };
    const std::vector<Case> table{
        {"free at once", {LockAttempt::Locked}, true, 1},
        {"free after a scanner lets go", {LockAttempt::Busy, LockAttempt::Busy, LockAttempt::Busy, LockAttempt::Locked},
         true, 4},
        {"free at the very last try", std::vector<LockAttempt>(pauses.size(), LockAttempt::Busy), true,
         pauses.size() + 1},
        {"refused at once", {LockAttempt::Refused, LockAttempt::Locked}, false, 1},
        {"busy, then refused", {LockAttempt::Busy, LockAttempt::Refused, LockAttempt::Locked}, false, 2},
        {"busy all along", {LockAttempt::Busy}, false, pauses.size() + 1},
    };
    // Cases are copied, so appending to one leaves the table alone.
    for (Case c : table) {
        // The default schedule has nine pauses and so allows ten tries at most; this case appends
        // Locked after nine Busy answers so the tenth try succeeds.
        if (c.tries == pauses.size() + 1 && c.locked) c.answers.push_back(LockAttempt::Locked);
        ScriptedLock lock(c.answers);
        EXPECT_EQ(lock.run(schedule), c.locked) << c.what;
        EXPECT_EQ(lock.tries, c.tries) << c.what;
        // A pause before every try but the first, each the schedule's next.
        EXPECT_EQ(lock.paused, std::vector<milliseconds>(pauses.begin(), pauses.begin() + (c.tries - 1))) << c.what;
    }
}

TEST(LockWithRetries, AScheduleWithoutPausesTriesOnce) {
    ScriptedLock lock({LockAttempt::Busy, LockAttempt::Locked});
    // A total of zero gives no pause, so a Busy answer ends the run at once without the lock.
    EXPECT_FALSE(lock.run({milliseconds{50}, milliseconds{1000}, milliseconds{0}}));
    EXPECT_EQ(lock.tries, 1u);
    EXPECT_TRUE(lock.paused.empty());
}

} // namespace

// A volume that records whether it was taken.
struct RecordingVolume {
    // Empty means the geometry query gave no answer.
    std::optional<bool> removable;
    bool protectedAgainstWriting = false;
    // Returned by takeVolume: 0 for success; a positive number reaches the refusal, and a negative
    // one becomes 0 there.
    long takeResult = 0;
    int takes = 0;

    std::optional<bool> isRemovable() const { return removable; }
    bool writeProtected() const { return protectedAgainstWriting; }
    long takeVolume(const LockRetrySchedule&, const card::Pause&) {
        ++takes;
        return takeResult;
    }
};

// Only a disk known to be removable is considered. A write-protected one is refused as
// WriteProtected before any take, and a failed take is refused as StillInUse. A fixed disk, or one
// without geometry, passes through untouched for the later media check, even when write-protected.
TEST(TakeIfRemovable, OnlyAWritableRemovableCardIsLockedAndDismounted) {
    using card::OpenFailure;
    using Refusal = std::optional<card::WriteOpenRefusal>;
    struct Case {
        const char* what;
        std::optional<bool> removable;
        bool writeProtected;
        long takeResult;
        Refusal refusal;
        int takes;
    };
    const std::vector<Case> table{
        {"a card, taken", true, false, 0, std::nullopt, 1},
        // Error 5: still held by another program when the retries ran out.
        {"a card that cannot be taken", true, false, 5, card::WriteOpenRefusal{OpenFailure::StillInUse, 5}, 1},
        {"a card refused without an error number", true, false, -1,
         card::WriteOpenRefusal{OpenFailure::StillInUse, 0}, 1},
        // Nothing of the card is let go for a write that cannot happen.
        {"a write-protected card", true, true, 0, card::WriteOpenRefusal{OpenFailure::WriteProtected, 0}, 0},
        {"a fixed disk, left for the media check", false, false, 0, std::nullopt, 0},
        {"a volume without geometry, left for the check", std::nullopt, false, 0, std::nullopt, 0},
        {"another media type", false, true, 0, std::nullopt, 0},
    };
    for (const Case& c : table) {
        RecordingVolume volume{c.removable, c.writeProtected, c.takeResult};
        const Refusal refusal = card::takeIfRemovable(volume, {}, [](milliseconds) {});
        EXPECT_EQ(refusal.has_value(), c.refusal.has_value()) << c.what;
        if (refusal && c.refusal) {
            EXPECT_EQ(refusal->failure, c.refusal->failure) << c.what;
            EXPECT_EQ(refusal->errorNumber, c.refusal->errorNumber) << c.what;
        }
        EXPECT_EQ(volume.takes, c.takes) << c.what;
    }
}
