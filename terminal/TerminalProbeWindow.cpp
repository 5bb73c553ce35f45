/*
 * Draws each probe step on the terminal's progress line. A change of step restarts that step's
 * clock, so each step has its own elapsed time. A line is drawn at a step's first report and at
 * its last block, and otherwise no more often than the redraw interval.
 */
#include "terminal/TerminalProbeWindow.h"

namespace cardterm {

const char* probeStepName(card::ProbeStep step) {
    switch (step) {
    case card::ProbeStep::Saving: return "saving";
    case card::ProbeStep::Stamping: return "stamping";
    case card::ProbeStep::ReadingBack: return "reading back";
    case card::ProbeStep::Refining: return "refining";
    case card::ProbeStep::Restoring: return "restoring";
    }
    return "";
}

void TerminalProbeWindow::showProgress(const card::ProbeProgress& progress) {
    const Clock::time_point now = Clock::now();
    const bool newStep = progress.step != step_;
    if (newStep) {
        step_ = progress.step;
        start_ = now;
    }
    // A step is last once the blocks done reach the total. With no total known, no report counts
    // as last, so only a new step or the interval draws.
    const bool last = progress.blocksInAll && progress.blocksDone >= *progress.blocksInAll;
    if (!newStep && !last && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    std::optional<std::uint64_t> total;
    if (progress.blocksInAll) total = static_cast<std::uint64_t>(*progress.blocksInAll);
    progress_.showText(linePrefix_ + probeStepName(progress.step) + "  " +
                       formatProgressLine(static_cast<std::uint64_t>(progress.blocksDone), total, now - start_));
}

} // namespace cardterm
