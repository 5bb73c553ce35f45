#pragma once
// Tavrin's behaviour, written once for every toolkit: the dump's progress and
// reports become the status label's count and the message boxes of a
// TavrinView.

#include "BlockCountText.h"
#include "CardDump.h"
#include "TavrinView.h"

class TavrinForm : public card::DumpWindow {
public:
    explicit TavrinForm(TavrinView& view) : view_(view) {}

    std::string driveText() override { return view_.driveText(); }
    bool showSaveDialog() override { return view_.showSaveDialog(); }
    std::string confirmedImagePath() override { return view_.confirmedImagePath(); }
    void showProgress(const card::TransferProgress& progress) override;
    void showWarning(const card::TransferReport& warning) override;
    void showOutcome(const card::TransferReport& outcome) override;

private:
    TavrinView& view_;
    card::BlockCountText countText_;
};
