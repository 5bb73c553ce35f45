#pragma once
// Quillon's window as the write command has it: the drive and the image file
// come from the command line (the open dialog has confirmed the IMAGE argument
// before the write starts), message boxes are lines (MessageLines), and the
// status label's image size is a line above the progress line. During the
// write the progress line counts blocks at the card (CountingVolumeBackend);
// during the read back it follows the bar.

#include "CardWrite.h"
#include "MessageLines.h"
#include "ProgressLine.h"

#include <string>

namespace cardterm {

class TerminalWriteWindow : public card::WriteWindow {
public:
    TerminalWriteWindow(std::string driveText, std::string imagePath, MessageLines& messages, ProgressLine& progress)
        : driveText_(std::move(driveText)), imagePath_(std::move(imagePath)), messages_(messages),
          progress_(progress) {}

    std::string driveText() override { return driveText_; }
    std::string confirmedImagePath() override { return imagePath_; }
    bool showOpenDialog() override { return true; }
    // ", verifying" behind the image size starts the read back: from there
    // the bar's steps, not the card's blocks, move the progress line. The
    // image size shown again after it is on the terminal already.
    void setStatusText(const std::string& text) override {
        if (text.empty()) return;
        const bool readBackEnds = readingBack_ && !text.ends_with(card::kVerifyingSuffix);
        readingBack_ = text.ends_with(card::kVerifyingSuffix);
        if (readBackEnds) return;
        progress_.printAbove(text);
        if (readingBack_) progress_.restart();
    }
    void setProgress(int position) override {
        if (readingBack_) progress_.moveToPercent(position);
    }
    void setProgressVisible(bool) override {}
    void repaintNow() override {}
    void showMessage(const std::string& text, const std::string& caption) override {
        messages_.showMessage(text, caption);
    }

private:
    std::string driveText_;
    std::string imagePath_;
    MessageLines& messages_;
    ProgressLine& progress_;
    bool readingBack_ = false;
};

} // namespace cardterm
