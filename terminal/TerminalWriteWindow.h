#pragma once
// Quillon's window as the write command has it: the drive and the image file
// come from the command line (the open dialog has confirmed the IMAGE argument
// before the write starts), message boxes are lines (MessageLines), and the
// status label's image size is a line above the progress line. The bar's
// position is left to the progress line, which counts blocks at the card
// (CountingVolumeBackend).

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
    void setStatusText(const std::string& text) override {
        if (!text.empty()) progress_.printAbove(text);
    }
    void setProgress(int) override {}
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
};

} // namespace cardterm
