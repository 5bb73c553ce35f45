#pragma once
// Quillon's behaviour, written once for every toolkit: the write's progress
// and reports become the image size in the status label, the bar that moves
// once per 100 blocks (while writing, and again while the card is read back)
// and the message boxes of a QuillonView.

#include "CardWrite.h"
#include "QuillonView.h"

#include <cstdint>
#include <optional>

class QuillonForm : public card::WriteWindow {
public:
    explicit QuillonForm(QuillonView& view) : view_(view) {}

    std::string driveText() override { return view_.driveText(); }
    std::string confirmedImagePath() override { return view_.confirmedImagePath(); }
    bool showOpenDialog() override { return view_.showOpenDialog(); }
    void showProgress(const card::TransferProgress& progress) override;
    void showWarning(const card::TransferReport& warning) override;
    void showOutcome(const card::TransferReport& outcome) override;

private:
    void imageOpened(card::TransferPhase phase);
    void imageSizeKnown(std::int64_t blockCount);
    void blockWritten(std::int64_t blocksDone);
    void readBackStarts();
    void readBackReached(std::int64_t blocksDone);
    void readBackEnds();
    void show(const card::TransferReport& report);

    QuillonView& view_;
    card::TransferPhase phase_ = card::TransferPhase::Writing;
    std::int32_t blockCount_ = 0;
    std::optional<std::int32_t> barHundred_; // of the block the bar shows
    bool imageEnded_ = false;                // the block cut short was the last
    std::int64_t nextReadBackStep_ = 0;
};
