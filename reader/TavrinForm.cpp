#include "TavrinForm.h"

#include "ReportMessages.h"
#include "RunningFlag.h"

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
bool TavrinForm::showSaveDialog() {
    const std::optional<std::string> confirmed = view_.showSaveDialog(confirmedPath_);
    repaintAfterModal();
    if (!confirmed) return false;
    confirmedPath_ = *confirmed;
    return true;
}

void TavrinForm::showProgress(const card::TransferProgress& progress) {
    // The count of the blocks read from the card; the image is then built
    // from them under the same count.
    if (progress.phase != card::TransferPhase::Reading || progress.blocksDone == 0) return;
    view_.setStatusText(countText_.of(progress.blocksDone, "blocks read"));
    view_.repaintNow();
}

void TavrinForm::showWarning(const card::TransferReport& warning) { show(warning); }

void TavrinForm::showOutcome(const card::TransferReport& outcome) {
    show(outcome);
    if (outcome.isDone()) view_.setStatusText("");
}

void TavrinForm::show(const card::TransferReport& report) {
    const card::MessageText message = card::messageOf(report);
    view_.showMessage(message.text, message.caption);
    repaintAfterModal();
}

// No event loop runs during a dump: what a dialog or box covered would stay
// on the screen until the dump ends (without a compositing window manager).
void TavrinForm::repaintAfterModal() {
    if (dumpRunning_) view_.repaintWindow();
}
