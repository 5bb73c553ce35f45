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
#include "terminal/TerminalText.h"

#include <chrono>
#include <optional>

namespace cardterm {
namespace {

const char* stepName(card::ProbeStep step) {
    switch (step) {
    case card::ProbeStep::Saving: return "saving";
    case card::ProbeStep::Stamping: return "stamping";
    case card::ProbeStep::ReadingBack: return "reading back";
    case card::ProbeStep::Refining: return "refining";
    case card::ProbeStep::Restoring: return "restoring";
    }
    return "";
}

// The probe's steps on the progress line, each with its own count and
// clock, drawn a few times a second and at each step's first and last block.
class TerminalProbeWindow : public card::ProbeWindow {
public:
    TerminalProbeWindow(ProgressLine& progress, ProbeStop& stop) : progress_(progress), stop_(stop) {}

    void showProgress(const card::ProbeProgress& progress) override {
        const Clock::time_point now = Clock::now();
        const bool newStep = progress.step != step_;
        if (newStep) {
            step_ = progress.step;
            start_ = now;
        }
        const bool last = progress.blocksInAll && progress.blocksDone >= *progress.blocksInAll;
        if (!newStep && !last && now - lastDraw_ < kRedrawInterval) return;
        lastDraw_ = now;
        std::optional<std::uint64_t> total;
        if (progress.blocksInAll) total = static_cast<std::uint64_t>(*progress.blocksInAll);
        progress_.showText(std::string(stepName(progress.step)) + "  " +
                           formatProgressLine(static_cast<std::uint64_t>(progress.blocksDone), total, now - start_));
    }
    bool stopRequested() override { return stop_.requested(); }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(200);

    ProgressLine& progress_;
    ProbeStop& stop_;
    std::optional<card::ProbeStep> step_;
    Clock::time_point start_{};
    Clock::time_point lastDraw_{};
};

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
        TerminalProbeWindow window(session.progress, stop);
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
