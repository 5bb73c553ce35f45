#include "reader/TavrinForm.h"

#include "core/messages/ReportMessages.h"
#include "core/messages/StatusMessages.h"
#include "core/window/RunningFlag.h"
#include "reader/TavrinWindowTable.h"

void TavrinForm::btStartClick() {
    // A message box's own loop can still deliver a click that was queued
    // before it opened; the dump holds the card and the files open meanwhile.
    if (dumpRunning_) return;
    const card::RunningFlag running(dumpRunning_);
    card::runCardDump(*this, backend_);
}

void TavrinForm::cbDriveChange() { view_.applyDriveRule(); }

void TavrinForm::SaveDialog1SelectionChange(const std::string& path) { view_.setFileNameText(path); }

// A cancel keeps the name confirmed before, which the next dialog offers.
// Either way the label then names that file: a selection the user left
// unconfirmed is not the file the dump writes.
bool TavrinForm::showSaveDialog() {
    const std::optional<std::string> confirmed = view_.showSaveDialog(confirmedPath_);
    if (confirmed) confirmedPath_ = *confirmed;
    view_.setFileNameText(confirmedPath_.empty() ? std::string(tavrinWindowTable().control("lbFileName").text)
                                                 : confirmedPath_);
    repaintAfterModal();
    return confirmed.has_value();
}

// The count of the blocks read from the card, in the label after every
// block and drawn once per frame of the screen: the first block at once, so
// that the user sees the card answer, and the last when the image is built
// from the blocks under the same count.
void TavrinForm::showProgress(const card::TransferProgress& progress) {
    if (progress.phase != card::TransferPhase::Reading) {
        drawPendingCount();
        return;
    }
    if (progress.event != card::ProgressEvent::Blocks) return;
    view_.setStatusText(countText_.of(progress.blocksDone, card::kBlocksReadText));
    countPending_ = true;
    if (progress.blocksDone == 1) {
        pace_.drawnNow();
        drawCount();
    } else if (pace_.frameDue()) {
        drawCount();
    }
}

void TavrinForm::drawCount() {
    view_.repaintNow();
    pace_.drawingDone();
    countPending_ = false;
}

void TavrinForm::drawPendingCount() {
    if (!countPending_) return;
    pace_.drawnNow();
    drawCount();
}

void TavrinForm::showWarning(const card::TransferReport& warning) { show(warning); }

void TavrinForm::showOutcome(const card::TransferReport& outcome) {
    show(outcome);
    if (outcome.isDone()) view_.setStatusText("");
}

// The count the box speaks of is on the screen before the box.
void TavrinForm::show(const card::TransferReport& report) {
    drawPendingCount();
    const card::MessageText message = card::messageOf(report);
    view_.showMessage(message.text, message.caption);
    repaintAfterModal();
}

// No event loop runs during a dump: what a dialog or box covered would stay
// on the screen until the dump ends (without a compositing window manager).
void TavrinForm::repaintAfterModal() {
    if (dumpRunning_) view_.repaintWindow();
}
