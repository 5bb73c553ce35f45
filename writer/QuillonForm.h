#pragma once
// Quillon's behaviour, written once for every toolkit: the window's handlers
// (the start button runs the write, once at a time; the open-file button
// confirms the image file, but not during a write; the drive field keeps to
// its rule; a file selected in the open dialog shows in lbFileName, and once
// the dialog is closed the file confirmed last, or the label's first text while
// none was), the image file confirmed last, and the write's progress and reports as the image size
// in the status label, the bar that moves once per 100 blocks (while writing,
// and again while the card is read back) and the message boxes of a
// QuillonView.

#include "core/transfer/CardWrite.h"
#include "core/window/FramePace.h"
#include "writer/QuillonView.h"

#include <cstdint>
#include <optional>
#include <string>

class QuillonForm : public card::WriteWindow {
public:
    // `pace` says when the bar is drawn (the steady clock's frames, or a test's).
    QuillonForm(QuillonView& view, card::VolumeBackend& backend, card::FramePace pace = card::FramePace())
        : view_(view), backend_(backend), pace_(std::move(pace)) {}

    // The window's handlers, under the names its controls give them.
    void btStartClick();
    void btPickFileClick();
    void cbDriveChange();
    void OpenDialog1SelectionChange(const std::string& path);

    // Takes `path` as the image file, as if the open dialog had confirmed it.
    void confirmImagePath(std::string path) { confirmedPath_ = std::move(path); }

    // WriteWindow
    std::string driveText() override { return view_.driveText(); }
    std::string confirmedImagePath() override { return confirmedPath_; }
    bool showOpenDialog() override;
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
    void repaintAfterModal();
    void moveBar(int position);
    void drawBarWhenDue();
    void showBar(bool shown);
    void drawBar();
    void drawPendingBar();

    QuillonView& view_;
    card::VolumeBackend& backend_;
    std::string confirmedPath_;
    bool writeRunning_ = false;
    card::TransferPhase phase_ = card::TransferPhase::Writing;
    std::int32_t blockCount_ = 0;
    std::optional<std::int32_t> barHundred_; // of the block the bar shows
    bool imageEnded_ = false;                // the block cut short was the last
    std::int64_t nextReadBackStep_ = 0;
    card::FramePace pace_;
    bool barShown_ = false;   // the panel is up
    bool barPending_ = false; // the bar's position is set, not yet drawn
};
