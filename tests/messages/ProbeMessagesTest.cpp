// What the counterfeit probe says, word for word: its question, its verdict,
// its failures and what became of the blocks it stamped.

#include "core/messages/ProbeMessages.h"
#include "core/system/SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using card::ProbeLines;
using card::ProbeOutcome;
using Verdict = ProbeOutcome::Verdict;

// This is a binary gibibyte. 64 GiB is 68,719,476,736 bytes, which the texts show in decimal
// gigabytes to one place, as 68.7 GB.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Only the verdict and the claimed 64 GiB are set; every other field stays as a default-built
// ProbeOutcome has it.
ProbeOutcome outcomeOf(Verdict verdict) {
    ProbeOutcome outcome;
    outcome.verdict = verdict;
    outcome.claimedBytes = 64 * kGiB;
    return outcome;
}

TEST(ProbeMessages, VerdictInTheDriveListsSizes) {
    ProbeOutcome fake = outcomeOf(Verdict::HoldsLess);
    fake.realBytes = 8'000'000'000;
    EXPECT_EQ(card::probeVerdictText(fake), "the card claims 68.7 GB but holds about 8.0 GB");
    fake.claimedBytes = 64'000'000'000;
    // 7,500 MiB is 7,864,320,000 bytes, which rounds to 7.9 GB, while 64,000,000,000 bytes shows
    // as exactly 64.0 GB.
    fake.realBytes = 7'500ull * 1024 * 1024;
    EXPECT_EQ(card::probeVerdictText(fake), "the card claims 64.0 GB but holds about 7.9 GB");
    EXPECT_EQ(card::probeVerdictText(outcomeOf(Verdict::HoldsAll)), "the card holds all the 68.7 GB it claims");
    // Verdicts that establish no size give no verdict text.
    for (const Verdict none : {Verdict::CardFailed, Verdict::Stopped, Verdict::SizeUnknown}) {
        EXPECT_EQ(card::probeVerdictText(outcomeOf(none)), std::nullopt);
    }
}

TEST(ProbeMessages, FailuresNameTheBlockAndTheSystemsReason) {
    ProbeOutcome failed = outcomeOf(Verdict::CardFailed);
    // The flag picks between the write and the read in the line. An error number of 0, as in the
    // read below, leaves no second line.
    failed.cardFailure = card::ProbeCardFailure{true, 65536, EIO};
    EXPECT_EQ(card::probeFailureLines(failed),
              (ProbeLines{"MMC ERROR: the card failed the probe's write of block 65536", card::systemErrorText(EIO)}));
    failed.cardFailure = card::ProbeCardFailure{false, 2048, 0};
    EXPECT_EQ(card::probeFailureLines(failed),
              (ProbeLines{"MMC ERROR: the card failed the probe's read of block 2048", std::nullopt}));
    EXPECT_EQ(card::probeFailureLines(outcomeOf(Verdict::Stopped)),
              (ProbeLines{"cardimage: the probe was stopped", std::nullopt}));
    EXPECT_EQ(card::probeFailureLines(outcomeOf(Verdict::SizeUnknown)),
              (ProbeLines{"ERROR: the system tells no size for the card, so it cannot be probed", std::nullopt}));
    EXPECT_EQ(card::probeFailureLines(outcomeOf(Verdict::HoldsAll)), std::nullopt);
}

TEST(ProbeMessages, RestoreSaysWhatWasNotPutBack) {
    ProbeOutcome failed = outcomeOf(Verdict::CardFailed);
    failed.blocksPutBack = 3;
    EXPECT_EQ(card::probeRestoreLines(failed, false),
              (ProbeLines{"the blocks the probe stamped were put back", std::nullopt}));
    // Once blocks are counted as not restored, the line counts them and names the first, and the
    // system's text for restoreErrorNumber follows.
    failed.blocksNotRestored = 12;
    failed.firstBlockNotRestored = 4096;
    failed.restoreErrorNumber = EIO;
    EXPECT_EQ(card::probeRestoreLines(failed, false),
              (ProbeLines{"MMC ERROR: 12 of the blocks the probe stamped could not be put back, the first at block 4096",
                          card::systemErrorText(EIO)}));
    // Nothing to say after a verdict with every block back, nor when
    // nothing was stamped or nothing was to be put back.
    ProbeOutcome good = outcomeOf(Verdict::HoldsAll);
    good.blocksPutBack = 2049;
    EXPECT_EQ(card::probeRestoreLines(good, false), std::nullopt);
    EXPECT_EQ(card::probeRestoreLines(outcomeOf(Verdict::Stopped), false), std::nullopt);
    // The same outcome, with 12 blocks not restored, yields nothing when the second argument is
    // true.
    EXPECT_EQ(card::probeRestoreLines(failed, true), std::nullopt);
}

TEST(ProbeMessages, QuestionSaysWhetherTheBlocksGoBack) {
    EXPECT_EQ(card::probeQuestion("E: sdb, 68.7 GB", false),
              "The probe writes test blocks onto E: sdb, 68.7 GB\nand puts back what they replaced. Probe? [y/N] ");
    // The drive text's escape byte comes out as the four characters \x1b rather than the byte
    // itself. The true flag switches the second line to leaving the blocks there.
    EXPECT_EQ(card::probeQuestion("E: sdb\x1b[2J", true),
              "The probe writes test blocks onto E: sdb\\x1b[2J\nand leaves them there (--destructive). Probe? [y/N] ");
    // The announcement and the refusal without a terminal carry the drive text as given.
    EXPECT_EQ(card::probeAnnouncement("E: sdb, 68.7 GB"), "Probing E: sdb, 68.7 GB");
    EXPECT_EQ(card::probeNotConfirmedText("E: sdb, 68.7 GB"),
              "cardimage: not probing E: sdb, 68.7 GB: there is no terminal to confirm it on; give --yes");
}

} // namespace
