#pragma once
// Tavrin's window as the dump command has it: the drive and the image file come
// from the command line (the save dialog confirms the IMAGE argument at once),
// the blocks read, then those still to be copied behind the header once the
// card has ended, move the progress line, and reports are lines (ReportLines).

#include "core/transfer/CardDump.h"
#include "terminal/Interruption.h"
#include "terminal/ProgressLine.h"
#include "terminal/ReportLines.h"

#include <string>

namespace cardterm {

class TerminalDumpWindow : public card::DumpWindow {
public:
    // `leftFiles` deletes the dump's hidden files should a signal end the run.
    TerminalDumpWindow(std::string driveText, std::string imagePath, ReportLines& reports, ProgressLine& progress,
                       DeletedOnInterruption& leftFiles)
        : driveText_(std::move(driveText)), imagePath_(std::move(imagePath)), reports_(reports), progress_(progress),
          leftFiles_(leftFiles) {}

    std::string driveText() override { return driveText_; }
    bool showSaveDialog() override { return true; }
    std::string confirmedImagePath() override { return imagePath_; }
    void showProgress(const card::TransferProgress& progress) override { progress_.show(progress); }
    void showWarning(const card::TransferReport& warning) override { reports_.show(warning); }
    void showOutcome(const card::TransferReport& outcome) override { reports_.show(outcome); }
    void hiddenFileComing(const std::string& path) override { leftFiles_.add(path); }

private:
    std::string driveText_;
    std::string imagePath_;
    ReportLines& reports_;
    ProgressLine& progress_;
    DeletedOnInterruption& leftFiles_;
};

} // namespace cardterm
