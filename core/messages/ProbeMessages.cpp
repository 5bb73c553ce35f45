/*
 * Turns a probe's outcome into the lines the terminal prints: the confirmation question and what
 * is said instead of it, the verdict for standard output, and the failure and restore lines for
 * standard error. probeVerdictText answers only HoldsAll and HoldsLess, and probeFailureLines
 * answers only the other three verdicts, so each outcome gets exactly one of the two.
 * probeRestoreLines calls probeVerdictText to stay silent after a verdict when every block came
 * back. Drive lines pass through withControlsShown before they reach the terminal.
 */
#include "core/messages/ProbeMessages.h"

#include "core/card/DiskDescription.h"
#include "core/messages/ReportMessages.h"
#include "core/system/SystemErrorText.h"
#include "core/text/ShownText.h"
#include "core/text/TextFormat.h"

namespace card {
namespace {

// Widens the value to the type that %llu expects in formatText.
unsigned long long wide(std::uint64_t value) { return static_cast<unsigned long long>(value); }

// Error number 0 means the system gave no reason, so no reason line follows.
std::optional<std::string> reasonOf(long errorNumber) {
    if (errorNumber == 0) return std::nullopt;
    return systemErrorText(errorNumber);
}

} // namespace

std::string probeQuestion(const std::string& driveLine, bool destructive) {
    return "The probe writes test blocks onto " + withControlsShown(driveLine) + "\n" +
           (destructive ? "and leaves them there (--destructive)." : "and puts back what they replaced.") +
           " Probe? [y/N] ";
}

std::string probeAnnouncement(const std::string& driveLine) { return "Probing " + withControlsShown(driveLine); }

std::string probeNotConfirmedText(const std::string& driveLine) {
    return "cardimage: not probing " + withControlsShown(driveLine) +
           ": there is no terminal to confirm it on; give --yes";
}

std::optional<std::string> probeVerdictText(const ProbeOutcome& outcome) {
    switch (outcome.verdict) {
    case ProbeOutcome::Verdict::HoldsAll:
        return "the card holds all the " + formatDecimalSize(outcome.claimedBytes) + " it claims";
    case ProbeOutcome::Verdict::HoldsLess:
        return "the card claims " + formatDecimalSize(outcome.claimedBytes) + " but holds about " +
               formatDecimalSize(outcome.realBytes);
    case ProbeOutcome::Verdict::CardFailed:
    case ProbeOutcome::Verdict::Stopped:
    case ProbeOutcome::Verdict::SizeUnknown: break;
    }
    return std::nullopt;
}

std::optional<ProbeLines> probeFailureLines(const ProbeOutcome& outcome) {
    switch (outcome.verdict) {
    case ProbeOutcome::Verdict::HoldsAll:
    case ProbeOutcome::Verdict::HoldsLess: break;
    case ProbeOutcome::Verdict::CardFailed: {
        // A CardFailed outcome that carries no failure details still gets a line, built from a
        // default ProbeCardFailure.
        const ProbeCardFailure& failure = outcome.cardFailure.value_or(ProbeCardFailure{});
        return ProbeLines{std::string(kCaptionMmcError) + ": " +
                              formatText("the card failed the probe's %s of block %llu",
                                         failure.writing ? "write" : "read", wide(failure.block)),
                          reasonOf(failure.errorNumber)};
    }
    case ProbeOutcome::Verdict::Stopped: return ProbeLines{"cardimage: the probe was stopped", std::nullopt};
    case ProbeOutcome::Verdict::SizeUnknown:
        return ProbeLines{std::string(kCaptionError) + ": the system tells no size for the card, so it cannot be probed",
                          std::nullopt};
    }
    return std::nullopt;
}

std::optional<ProbeLines> probeRestoreLines(const ProbeOutcome& outcome, bool destructive) {
    // Under --destructive the stamped blocks are left on the card on purpose, so there is nothing
    // to say about restoring them.
    if (destructive) return std::nullopt;
    // A failed restore is reported even after a verdict. For example, 3 blocks not restored, the
    // first at 2048, gives "3 of the blocks the probe stamped could not be put back, the first at
    // block 2048".
    if (outcome.blocksNotRestored > 0) {
        return ProbeLines{std::string(kCaptionMmcError) + ": " +
                              formatText("%llu of the blocks the probe stamped could not be put back, the first at "
                                         "block %llu",
                                         wide(outcome.blocksNotRestored), wide(outcome.firstBlockNotRestored)),
                          reasonOf(outcome.restoreErrorNumber)};
    }
    // Nothing is said after a verdict, or when no block was put back. Otherwise, after a failure
    // or a stop, this confirms the blocks are back.
    if (probeVerdictText(outcome) || outcome.blocksPutBack == 0) return std::nullopt;
    return ProbeLines{"the blocks the probe stamped were put back", std::nullopt};
}

} // namespace card
