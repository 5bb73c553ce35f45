#pragma once
// The words of the counterfeit probe (core/transfer/CardProbe.h): its
// question, its verdict and what it says of a failure and of the blocks it
// put back. The terminal prints them; nothing here decides anything.

#include "core/transfer/CardProbe.h"

#include <optional>
#include <string>

namespace card {

// The question before the probe, naming the card by its drive line; the
// answer follows on the same line.
std::string probeQuestion(const std::string& driveLine, bool destructive);
// Said instead of the question under --yes, on a terminal.
std::string probeAnnouncement(const std::string& driveLine);
// Where there is no terminal to ask on and no --yes.
std::string probeNotConfirmedText(const std::string& driveLine);
// After an answer that was no yes.
inline constexpr const char* kProbeDeclinedText = "cardimage: nothing written";

// The verdict, a result for standard output: "the card claims 64.0 GB but
// holds about 8.0 GB", or that it holds all it claims. Nothing for an
// outcome that is no verdict (a failure, a stop).
std::optional<std::string> probeVerdictText(const ProbeOutcome& outcome);

// What ended the probe short of a verdict, for standard error, with the
// system's reason on a line of its own where there is one.
struct ProbeLines {
    std::string text;
    std::optional<std::string> reason;
    friend bool operator==(const ProbeLines&, const ProbeLines&) = default;
};
std::optional<ProbeLines> probeFailureLines(const ProbeOutcome& outcome);
// What became of the stamped blocks: nothing to say when they are all back
// and the probe came to its verdict; that they are back after a failure or a
// stop; how many are not, from where, and why.
std::optional<ProbeLines> probeRestoreLines(const ProbeOutcome& outcome, bool destructive);

} // namespace card
