#pragma once
// Tavrin's window as the dump command has it: the drive and the image file come
// from the command line (the save dialog confirms the IMAGE argument at once),
// the blocks read, then those still to be copied behind the header once the
// card has ended, move the progress line, and reports are lines (ReportLines).
// Should a signal end the dump, what the dump leaves is said, and what would
// pass for an image and is none is taken away (leftByInterruptedDump()).

#include "core/transfer/CardDump.h"
#include "core/messages/InterruptionMessages.h"
#include "terminal/Interruption.h"
#include "terminal/ProgressLine.h"
#include "terminal/ReportLines.h"

#include <atomic>
#include <string>

namespace cardterm {

// How far the dump's files have come, told by the dump's thread and read by
// the interruption's.
struct DumpFiles {
    std::string imagePath;
    std::atomic<bool> fileMade{false};
    std::atomic<int> namesChanged{0}; // 1: the raw dump moved aside; 2: the image named
};

// What a signal leaves, on the interruption's thread, with no change of
// names halfway. The first pass's file under the image's name holds the
// blocks read so far without a header: it is deleted here, so that nothing
// under the name passes for the card's image, raw or not.
card::LeftByInterruption leftByInterruptedDump(const DumpFiles& files);

class TerminalDumpWindow : public card::DumpWindow {
public:
    // `interruption` deletes the dump's hidden files should a signal end the
    // run; `files` (the image's path among them) is told how far they came.
    TerminalDumpWindow(std::string driveText, DumpFiles& files, ReportLines& reports, ProgressLine& progress,
                       Interruption& interruption)
        : driveText_(std::move(driveText)), files_(files), reports_(reports), progress_(progress),
          interruption_(interruption) {}

    std::string driveText() override { return driveText_; }
    bool showSaveDialog() override { return true; }
    // Asked for just before the dump makes its file.
    std::string confirmedImagePath() override {
        files_.fileMade = true;
        return files_.imagePath;
    }
    void showProgress(const card::TransferProgress& progress) override { progress_.show(progress); }
    void showWarning(const card::TransferReport& warning) override { reports_.show(warning); }
    void showOutcome(const card::TransferReport& outcome) override { reports_.show(outcome); }
    void hiddenFileComing(const std::string& path) override { interruption_.add(path); }
    bool changeNames(const std::function<bool()>& change) override {
        return interruption_.whole([&] {
            const bool changed = change();
            if (changed) ++files_.namesChanged;
            return changed;
        });
    }

private:
    std::string driveText_;
    DumpFiles& files_;
    ReportLines& reports_;
    ProgressLine& progress_;
    Interruption& interruption_;
};

} // namespace cardterm
