// cardimage probe DRIVE: whether the card holds what it claims
// (core/transfer/CardProbe.h), asked for as a write is, its card opened as a
// write opens it, and its blocks put back before the program ends, also
// after Ctrl-C.

#include "terminal/Commands.h"

#include "core/messages/ProbeMessages.h"
#include "core/text/ShownText.h"
#include "terminal/CardSession.h"
#include "terminal/Confirmation.h"
#include "terminal/ProbeStop.h"
#include "terminal/TerminalProbeWindow.h"
#include "terminal/TerminalText.h"

#include <optional>

namespace cardterm {
namespace {

void printLines(const card::ProbeLines& lines) {
    printText(stderr, "%s\n", card::withControlsShown(lines.text).c_str());
    if (lines.reason) printText(stderr, "cardimage: %s\n", card::withControlsShown(*lines.reason).c_str());
}

// The outcome's lines: the verdict on standard output, the rest on standard
// error; 0 only for a card that holds all it claims, its blocks put back.
int shownOutcome(const card::ProbeOutcome& outcome, bool destructive) {
    const std::optional<std::string> verdict = card::probeVerdictText(outcome);
    if (verdict) {
        printText(stdout, "%s\n", verdict->c_str());
        std::fflush(stdout);
    }
    if (const auto failure = card::probeFailureLines(outcome)) printLines(*failure);
    if (const auto restore = card::probeRestoreLines(outcome, destructive)) printLines(*restore);
    std::fflush(stderr);
    const bool good = outcome.verdict == card::ProbeOutcome::Verdict::HoldsAll && outcome.blocksNotRestored == 0;
    return good ? kExitSuccess : kExitFailed;
}

} // namespace

int runProbe(TerminalDisks& disks, const Invocation& invocation) {
    const auto checks = [&](const HeldDisk& disk, ReportLines& reports) {
        if (disk.driveLine.empty()) {
            reports.show(card::reportOf(card::Report::DriveOpenError));
            return false;
        }
        return mayProbe(invocation.yes, invocation.destructive, disk.driveLine);
    };
    int status = kExitFailed;
    runOnNamedDisk(disks, invocation, checks, [&](const CardSession& session) {
        // From before the card is opened: a signal while the card is
        // stamped waits for the blocks to be put back.
        ProbeStop stop;
        card::CardVolume volume = card::CardVolume::open(session.backend, session.disk.driveText, card::AccessMode::Write);
        if (volume.refusal()) {
            session.reports.show(*volume.refusal());
            return;
        }
        TerminalProbeWindow window(session.progress, [&] { return stop.requested(); });
        const card::ProbeOutcome outcome =
            card::probeCard(volume, window, {card::freshProbeRunValue(), invocation.destructive});
        volume.close();
        session.progress.clear();
        status = shownOutcome(outcome, invocation.destructive);
        stop.endAsAsked();
    });
    return status;
}

} // namespace cardterm
