#pragma once
// The progress of a transfer on a terminal: one line, rewritten in place, with
// a bar, the blocks done, the rate and the time left. The transfers go block by
// block, so counting a block costs an increment; the clock is read only every
// few blocks, and the line is drawn a few times a second.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cardterm {

// The line for `done` blocks of `total` (nothing: unknown) after `elapsed`.
std::string formatProgressLine(std::uint64_t done, std::optional<std::uint64_t> total,
                               std::chrono::duration<double> elapsed);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Draws on `terminal`, or nowhere when it is null (not a terminal).
    explicit ProgressLine(std::FILE* terminal) : terminal_(terminal) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool drawsAnything() const { return terminal_ != nullptr; }
    void setTotal(std::optional<std::uint64_t> totalBlocks) { total_ = totalBlocks; }
    bool hasTotal() const { return total_.has_value(); }
    // The clock starts at the first block, not at the password prompt.
    void blockDone() {
        if (++done_ % kBlocksPerClockRead == 0 || done_ == 1) onClockRead();
    }
    // A second pass over the blocks (the read back after a write): the count
    // and the clock start again from nothing.
    void restart();
    // The count of a pass that tells only how far it is, in hundredths of the
    // total: the read back, whose reads run on a thread of their own.
    void moveToPercent(int percent);
    // Takes the line off the screen, so that a message starts in column 1.
    void clear();
    // A line of text above the progress line.
    void printAbove(const std::string& text);

private:
    static constexpr std::uint64_t kBlocksPerClockRead = 32;
    static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(200);

    void onClockRead();
    void draw(Clock::time_point now);

    std::FILE* terminal_;
    std::optional<std::uint64_t> total_;
    std::uint64_t done_ = 0;
    Clock::time_point start_{};
    Clock::time_point lastDraw_{};
    std::size_t shownWidth_ = 0; // of the line on the screen; 0: none
};

} // namespace cardterm
