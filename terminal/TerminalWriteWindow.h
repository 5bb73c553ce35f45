#pragma once
// Quillon's window as the write and verify commands have it: the drive and the
// image file come from the command line (the open dialog has confirmed the
// IMAGE argument before the transfer starts), reports are lines (ReportLines),
// and the status label's image size is a line above the progress line, once
// when the image's size is known and once when the card is read back.

#include "core/messages/StatusMessages.h"
#include "core/transfer/CardWrite.h"
#include "terminal/ProgressLine.h"
#include "terminal/ReportLines.h"

#include <string>

namespace cardterm {

class TerminalWriteWindow : public card::WriteWindow {
public:
    // `checksumChecked`: the write compared the image with its .sha256 before
    // it asked, and the transfer need not read the image for it again.
    TerminalWriteWindow(std::string driveText, std::string imagePath, ReportLines& reports, ProgressLine& progress,
                        bool checksumChecked = false, card::ImageForm form = card::ImageForm::Headed)
        : driveText_(std::move(driveText)), imagePath_(std::move(imagePath)), reports_(reports),
          progress_(progress), checksumChecked_(checksumChecked), form_(form) {}

    std::string driveText() override { return driveText_; }
    std::string confirmedImagePath() override { return imagePath_; }
    bool showOpenDialog() override { return true; }
    bool imageChecksumCheckedBefore() override { return checksumChecked_; }
    // A script reads the exit status: a card given part of an image is no
    // card to mount.
    bool shortImageFails() override { return true; }
    card::ImageForm imageForm() override { return form_; }
    // The probe's window for a write that probes the card first; nothing (the
    // default) for one that does not, and for a verify. It outlives the transfer.
    void probeWith(card::ProbeWindow* probe) { probe_ = probe; }
    card::ProbeWindow* cardProbe() override { return probe_; }
    void showProgress(const card::TransferProgress& progress) override {
        const bool sizeKnown = progress.event == card::ProgressEvent::SizeKnown ||
                               progress.event == card::ProgressEvent::PhaseStarted;
        if (sizeKnown) printImageSize(progress);
        progress_.show(progress);
    }
    void showWarning(const card::TransferReport& warning) override { reports_.show(warning); }
    void showOutcome(const card::TransferReport& outcome) override { reports_.show(outcome); }

private:
    void printImageSize(const card::TransferProgress& progress) {
        if (progress.phase == card::TransferPhase::Verifying) {
            progress_.printAbove(card::imageSizeText(imageBlocks_) + card::kVerifyingSuffix);
            return;
        }
        imageBlocks_ = static_cast<std::int32_t>(*progress.blocksInAll);
        progress_.printAbove(card::imageSizeText(imageBlocks_));
    }

    std::string driveText_;
    std::string imagePath_;
    ReportLines& reports_;
    ProgressLine& progress_;
    bool checksumChecked_;
    card::ImageForm form_;
    std::int32_t imageBlocks_ = 0;
    card::ProbeWindow* probe_ = nullptr;
};

} // namespace cardterm
