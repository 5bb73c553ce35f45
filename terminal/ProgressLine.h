#pragma once
// The progress of a transfer on a terminal: one line, rewritten in place, with
// a bar, the blocks done, the rate and the time left. The transfers tell their
// progress after every block; the clock is read only every few blocks, and
// the line is drawn a few times a second.

#include "core/transfer/TransferProgress.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cardterm {

// The rate of `done` blocks moved in `elapsed`, in bytes a second; 0 before
// any time has passed.
double bytesPerSecondOf(std::uint64_t done, std::chrono::duration<double> elapsed);
// The time the blocks from `done` to `total` take at `bytesPerSecond` (more
// than 0), as "m:ss", or "h:mm:ss" from an hour on.
std::string timeLeftText(std::uint64_t done, std::uint64_t total, double bytesPerSecond);

// The line for `done` blocks of `total` (nothing: unknown) after `elapsed`.
std::string formatProgressLine(std::uint64_t done, std::optional<std::uint64_t> total,
                               std::chrono::duration<double> elapsed);
// The same as one plain line for a file or a pipe (--progress), without its
// newline: "writing: 1048576 of 2097152 bytes (1.0 MB), 2 s, 0.5 MB/s".
std::string formatPlainProgressLine(card::TransferPhase phase, std::uint64_t done,
                                    std::optional<std::uint64_t> total, std::chrono::duration<double> elapsed);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Draws on `terminal`, or nowhere when it is null (not a terminal).
    explicit ProgressLine(std::FILE* terminal) : terminal_(terminal) {}
    // Where there is no terminal, `plainLines` (when not null) gets the
    // progress as whole lines instead: at a phase's first and last block and
    // every few seconds between, each ended by a newline, with no carriage
    // return or escape, as a log file or a script reads them.
    ProgressLine(std::FILE* terminal, std::FILE* plainLines)
        : terminal_(terminal), plainLines_(terminal ? nullptr : plainLines) {}
    // A command's progress on standard error: in place on a terminal; as
    // plain lines where it is none only when `plainLinesWanted` (--progress).
    static ProgressLine onStandardError(bool plainLinesWanted);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Follows a transfer's progress. A new phase (the read back after a
    // write) starts the count and the clock again; the clock starts at the
    // first block, not at the password prompt.
    void show(const card::TransferProgress& progress);
    // Whether the progress is shown anywhere.
    bool shown() const { return terminal_ || plainLines_; }
    // Takes the line off the screen, so that a message starts in column 1.
    void clear();
    // A line of text above the progress line.
    void printAbove(const std::string& text);
    // A line of the caller's own in the progress line's place (several
    // cards' progress), drawn as it is given.
    void showText(const std::string& line);

private:
    static constexpr std::int64_t kBlocksPerClockRead = 32;
    static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(200);
    static constexpr Clock::duration kPlainLineInterval = std::chrono::seconds(3);

    void startPhase(card::TransferPhase phase);
    void draw(Clock::time_point now);
    void drawText(const std::string& line);
    void showPlain(Clock::time_point now, bool last);

    std::FILE* terminal_;
    std::FILE* plainLines_ = nullptr;
    std::optional<card::TransferPhase> phase_;
    std::optional<std::uint64_t> total_;
    std::int64_t done_ = 0;
    std::int64_t doneAtClockRead_ = 0;
    Clock::time_point start_{};
    Clock::time_point lastDraw_{};
    std::optional<Clock::time_point> lastPlainText_; // of showText() in plain lines
    std::size_t shownWidth_ = 0; // of the line on the screen; 0: none
};

} // namespace cardterm
