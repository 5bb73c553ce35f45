#pragma once
// The windows' message boxes as lines: a report goes to standard error as
// "CAPTION: text", with the system's reason on a line of its own where it
// gave one, and the transfer's final "done" to standard output, where a script
// reads results. The progress line is taken off the screen first. (A short
// image never ends in "done" here: the terminal's transfers fail it
// themselves.)

#include "core/report/TransferReport.h"
#include "terminal/ProgressLine.h"

#include <cstdio>

namespace cardterm {

class ReportLines {
public:
    explicit ReportLines(ProgressLine& progress, std::FILE* results = stdout, std::FILE* reports = stderr)
        : progress_(progress), results_(results), reports_(reports) {}

    // A warning on the way, a refusal before a transfer, or a transfer's end.
    void show(const card::TransferReport& report);
    // Whether a transfer ended done with the card or the image whole.
    bool succeeded() const { return done_; }

private:
    ProgressLine& progress_;
    std::FILE* results_;
    std::FILE* reports_;
    bool done_ = false;
};

// A report that is not a transfer's: "CAPTION: text", and the system's
// reason; `prefix` before the caption (a card's drive, "F: ") where several
// cards share the lines.
void printReport(const card::TransferReport& report, std::FILE* reports = stderr, const std::string& prefix = "");

} // namespace cardterm
