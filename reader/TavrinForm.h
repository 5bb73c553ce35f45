#pragma once
// Tavrin's behaviour, written once for every toolkit: the window's handlers
// (the start button runs the dump, once at a time; the drive field keeps to
// its rule; a file selected in the save dialog shows in lbFileName, and once
// the dialog is closed the file confirmed last, or the label's first text while
// none was), the image file confirmed last, and the dump's progress and reports as the status
// label's count and the message boxes of a TavrinView.

#include "core/text/BlockCountText.h"
#include "core/transfer/CardDump.h"
#include "core/window/FramePace.h"
#include "reader/TavrinView.h"

#include <string>

class TavrinForm : public card::DumpWindow {
public:
    // `pace` says when the count is drawn (the steady clock's frames, or a test's).
    TavrinForm(TavrinView& view, card::VolumeBackend& backend, card::FramePace pace = card::FramePace())
        : view_(view), backend_(backend), pace_(std::move(pace)) {}

    // The window's handlers, under the names its controls give them.
    void btStartClick();
    void cbDriveChange();
    void SaveDialog1SelectionChange(const std::string& path);

    // DumpWindow
    std::string driveText() override { return view_.driveText(); }
    bool showSaveDialog() override;
    std::string confirmedImagePath() override { return confirmedPath_; }
    void showProgress(const card::TransferProgress& progress) override;
    void showWarning(const card::TransferReport& warning) override;
    void showOutcome(const card::TransferReport& outcome) override;

private:
    void show(const card::TransferReport& report);
    void repaintAfterModal();
    void drawCount();
    void drawPendingCount();

    TavrinView& view_;
    card::VolumeBackend& backend_;
    card::BlockCountText countText_;
    card::FramePace pace_;
    bool countPending_ = false; // set in the label, not yet drawn
    std::string confirmedPath_;
    bool dumpRunning_ = false;
};
