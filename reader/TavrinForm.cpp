#include "TavrinForm.h"

#include "ReportMessages.h"

void TavrinForm::showProgress(const card::TransferProgress& progress) {
    // The count of the blocks read from the card; the image is then built
    // from them under the same count.
    if (progress.phase != card::TransferPhase::Reading || progress.blocksDone == 0) return;
    view_.setStatusText(countText_.of(progress.blocksDone, "blocks read"));
    view_.repaintNow();
}

void TavrinForm::showWarning(const card::TransferReport& warning) {
    const card::MessageText message = card::messageOf(warning);
    view_.showMessage(message.text, message.caption);
}

void TavrinForm::showOutcome(const card::TransferReport& outcome) {
    const card::MessageText message = card::messageOf(outcome);
    view_.showMessage(message.text, message.caption);
    if (outcome.isDone()) view_.setStatusText("");
}
