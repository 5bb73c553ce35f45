#include "writer/QuillonForm.h"

#include "core/messages/ReportMessages.h"
#include "core/messages/StatusMessages.h"
#include "core/window/RunningFlag.h"
#include "writer/QuillonWindowTable.h"

#include <algorithm>

using card::TransferPhase;

void QuillonForm::btStartClick() {
    // A message box's own loop can still deliver a click that was queued
    // before it opened; the write holds the card and the file open meanwhile.
    if (writeRunning_) return;
    const card::RunningFlag running(writeRunning_);
    card::runCardWrite(*this, backend_);
}

void QuillonForm::btPickFileClick() {
    if (writeRunning_) return;
    showOpenDialog(); // a cancel keeps the file confirmed before
}

void QuillonForm::cbDriveChange() { view_.applyDriveRule(); }

void QuillonForm::OpenDialog1SelectionChange(const std::string& path) { view_.setFileNameText(path); }

// No repaint after the dialog: a write repaints the whole window itself right
// after it, or shows a box, after which the window is repainted. After a
// cancel as after a confirmation the label names the file the next write
// takes: a selection the user left unconfirmed is not what goes onto the card.
bool QuillonForm::showOpenDialog() {
    const std::optional<std::string> confirmed = view_.showOpenDialog(confirmedPath_);
    if (confirmed) confirmedPath_ = *confirmed;
    view_.setFileNameText(confirmedPath_.empty() ? std::string(quillonWindowTable().control("lbFileName").text)
                                                 : confirmedPath_);
    return confirmed.has_value();
}

void QuillonForm::showProgress(const card::TransferProgress& progress) {
    if (progress.phase == TransferPhase::Verifying) {
        if (phase_ != TransferPhase::Verifying) readBackStarts();
        phase_ = progress.phase;
        readBackReached(progress.blocksDone);
        return;
    }
    switch (progress.event) {
    case card::ProgressEvent::ImageOpened: imageOpened(progress.phase); break;
    case card::ProgressEvent::SizeKnown: imageSizeKnown(*progress.blocksInAll); break;
    case card::ProgressEvent::Blocks:
        if (progress.phase == TransferPhase::Writing) blockWritten(progress.blocksDone);
        break;
    case card::ProgressEvent::PhaseStarted: break;
    }
}

// The window is drawn again after the dialog, and the bar starts from 0.
void QuillonForm::imageOpened(TransferPhase phase) {
    phase_ = phase;
    blockCount_ = 0;
    barHundred_.reset();
    imageEnded_ = false;
    barShown_ = false; // every transfer's end takes the panel down
    view_.repaintWindow();
    view_.setProgress(0);
}

void QuillonForm::imageSizeKnown(std::int64_t blockCount) {
    blockCount_ = static_cast<std::int32_t>(blockCount);
    view_.setStatusText(card::imageSizeText(blockCount_));
    view_.repaintWindow();
}

// The bar moves at the first block of every hundred; the block cut short by
// the image's end counts as the last.
void QuillonForm::blockWritten(std::int64_t blocksDone) {
    const std::int32_t block = imageEnded_ ? blockCount_ : static_cast<std::int32_t>(blocksDone - 1);
    if (barHundred_ != block / card::kBlocksPerBarStep) {
        moveBar(card::progressPosition(block, blockCount_));
        barHundred_ = block / card::kBlocksPerBarStep;
        showBar(true);
    }
    drawBarWhenDue();
    if (imageEnded_ || blocksDone >= blockCount_) {
        drawPendingBar(); // the last block's step, on the screen before the panel goes
        showBar(false);
    }
}

void QuillonForm::readBackStarts() {
    showBar(false);
    view_.setStatusText(card::imageSizeText(blockCount_) + card::kVerifyingSuffix);
    view_.repaintWindow();
    nextReadBackStep_ = 0;
}

// The bar again in the write's steps, each step once its first block is read.
void QuillonForm::readBackReached(std::int64_t blocksDone) {
    const std::int64_t end = std::max<std::int64_t>(blocksDone, 1); // the bar starts again from 0
    for (; nextReadBackStep_ < end; nextReadBackStep_ += card::kBlocksPerBarStep) {
        moveBar(card::progressPosition(static_cast<std::int32_t>(nextReadBackStep_), blockCount_));
        showBar(true);
    }
    drawBarWhenDue();
}

// The bar's position is kept at every step and drawn once per frame of the
// screen: a fast card's steps come faster than a person could see them.
void QuillonForm::moveBar(int position) {
    view_.setProgress(position);
    barPending_ = true;
}

// Asked at every block while a step waits to be drawn, so that a card that
// slows down has its last step on the screen within a frame, not a hundred
// blocks later.
void QuillonForm::drawBarWhenDue() {
    if (barShown_ && barPending_ && pace_.frameDue()) drawBar();
}

void QuillonForm::drawBar() {
    view_.repaintNow();
    pace_.drawingDone();
    barPending_ = false;
}

void QuillonForm::drawPendingBar() {
    if (!barShown_ || !barPending_) return;
    pace_.drawnNow();
    drawBar();
}

// The panel coming up draws itself with the bar where it stands; going, it
// takes the bar off the screen.
void QuillonForm::showBar(bool shown) {
    if (barShown_ == shown) return;
    barShown_ = shown;
    view_.setProgressVisible(shown);
    if (shown) {
        pace_.drawnNow();
        barPending_ = false;
    }
}

void QuillonForm::readBackEnds() {
    drawPendingBar();
    showBar(false);
    view_.setStatusText(card::imageSizeText(blockCount_));
    view_.repaintWindow();
}

void QuillonForm::showWarning(const card::TransferReport& warning) {
    if (warning.report == card::Report::ImageEndedEarly) imageEnded_ = true;
    show(warning);
}

void QuillonForm::showOutcome(const card::TransferReport& outcome) {
    const bool readingBack = phase_ == TransferPhase::Verifying;
    phase_ = TransferPhase::Writing;
    // "done" comes after the label is back to the image size; a difference
    // is shown where it was found.
    if (readingBack && outcome.isDone()) readBackEnds();
    show(outcome);
    if (readingBack && !outcome.isDone()) readBackEnds();
    if (!readingBack) showBar(false);
}

// The bar the box speaks of is on the screen before the box.
void QuillonForm::show(const card::TransferReport& report) {
    drawPendingBar();
    const card::MessageText message = card::messageOf(report);
    view_.showMessage(message.text, message.caption);
    repaintAfterModal();
}

// No event loop runs during a write: what a box covered would stay on the
// screen until the write ends (without a compositing window manager).
void QuillonForm::repaintAfterModal() {
    if (writeRunning_) view_.repaintWindow();
}
