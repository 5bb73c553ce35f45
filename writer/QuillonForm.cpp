#include "QuillonForm.h"

#include "ReportMessages.h"

#include <algorithm>

using card::TransferPhase;

void QuillonForm::showProgress(const card::TransferProgress& progress) {
    const bool phaseStarts = progress.phase != phase_ || (progress.blocksDone == 0 && !progress.blocksInAll);
    if (progress.phase == TransferPhase::Verifying) {
        if (phase_ != TransferPhase::Verifying) readBackStarts();
        phase_ = progress.phase;
        readBackReached(progress.blocksDone);
        return;
    }
    if (phaseStarts && !progress.blocksInAll) imageOpened(progress.phase);
    if (!progress.blocksInAll) return;
    if (progress.blocksDone == 0) imageSizeKnown(*progress.blocksInAll);
    else if (progress.phase == TransferPhase::Writing) blockWritten(progress.blocksDone);
}

// The window is drawn again after the dialog, and the bar starts from 0.
void QuillonForm::imageOpened(TransferPhase phase) {
    phase_ = phase;
    blockCount_ = 0;
    barHundred_.reset();
    imageEnded_ = false;
    view_.repaintNow();
    view_.setProgress(0);
}

void QuillonForm::imageSizeKnown(std::int64_t blockCount) {
    blockCount_ = static_cast<std::int32_t>(blockCount);
    view_.setStatusText(card::imageSizeText(blockCount_));
    view_.repaintNow();
}

// The bar moves at the first block of every hundred; the block cut short by
// the image's end counts as the last.
void QuillonForm::blockWritten(std::int64_t blocksDone) {
    const std::int32_t block = imageEnded_ ? blockCount_ : static_cast<std::int32_t>(blocksDone - 1);
    if (barHundred_ != block / card::kBlocksPerBarStep) {
        view_.setProgress(card::progressPosition(block, blockCount_));
        barHundred_ = block / card::kBlocksPerBarStep;
        view_.setProgressVisible(true);
    }
    if (imageEnded_ || blocksDone >= blockCount_) view_.setProgressVisible(false);
}

void QuillonForm::readBackStarts() {
    view_.setProgressVisible(false);
    view_.setStatusText(card::imageSizeText(blockCount_) + card::kVerifyingSuffix);
    view_.repaintNow();
    nextReadBackStep_ = 0;
}

// The bar again in the write's steps, each step once its first block is read.
void QuillonForm::readBackReached(std::int64_t blocksDone) {
    const std::int64_t end = std::max<std::int64_t>(blocksDone, 1); // the bar starts again from 0
    for (; nextReadBackStep_ < end; nextReadBackStep_ += card::kBlocksPerBarStep) {
        view_.setProgress(card::progressPosition(static_cast<std::int32_t>(nextReadBackStep_), blockCount_));
        view_.setProgressVisible(true);
    }
}

void QuillonForm::readBackEnds() {
    view_.setProgressVisible(false);
    view_.setStatusText(card::imageSizeText(blockCount_));
    view_.repaintNow();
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
    if (!readingBack) view_.setProgressVisible(false);
}

void QuillonForm::show(const card::TransferReport& report) {
    const card::MessageText message = card::messageOf(report);
    view_.showMessage(message.text, message.caption);
}
