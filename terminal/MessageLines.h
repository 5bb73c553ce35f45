#pragma once
// The windows' message boxes as lines: a report goes to standard error as
// "CAPTION: text", the transfer's final "done" to standard output, where a
// script reads results. The progress line is taken off the screen first.
// After the warning that the image ended early the card does not hold a
// whole image: the window's "done" that follows is no result for a script.

#include "MessageBoxSink.h"
#include "ProgressLine.h"

#include <cstdio>
#include <string>

namespace cardterm {

class MessageLines : public card::MessageBoxSink {
public:
    explicit MessageLines(ProgressLine& progress, std::FILE* results = stdout, std::FILE* reports = stderr)
        : progress_(progress), results_(results), reports_(reports) {}

    void showMessage(const std::string& text, const std::string& caption) override;
    // Whether the transfer ended with its "done" and the card or the image
    // is whole.
    bool succeeded() const { return done_ && !imageEndedEarly_; }

private:
    ProgressLine& progress_;
    std::FILE* results_;
    std::FILE* reports_;
    bool done_ = false;
    bool imageEndedEarly_ = false;
};

} // namespace cardterm
