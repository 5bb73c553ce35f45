#pragma once
// Tavrin's window as the dump command has it: the drive and the image file come
// from the command line (the save dialog confirms the IMAGE argument at once),
// message boxes are lines (MessageLines). The dump calls setStatusText at every
// block; the progress line counts blocks at the card instead
// (CountingVolumeBackend), so that call costs nothing here.

#include "CardDump.h"
#include "MessageLines.h"

#include <string>

namespace cardterm {

class TerminalDumpWindow : public card::DumpWindow {
public:
    TerminalDumpWindow(std::string driveText, std::string imagePath, MessageLines& messages)
        : driveText_(std::move(driveText)), imagePath_(std::move(imagePath)), messages_(messages) {}

    std::string driveText() override { return driveText_; }
    bool showSaveDialog() override { return true; }
    std::string confirmedImagePath() override { return imagePath_; }
    void setStatusText(const std::string&) override {}
    void repaintNow() override {}
    void showMessage(const std::string& text, const std::string& caption) override {
        messages_.showMessage(text, caption);
    }

private:
    std::string driveText_;
    std::string imagePath_;
    MessageLines& messages_;
};

} // namespace cardterm
