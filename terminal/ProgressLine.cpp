/*
 * Formats and paces a transfer's progress, either as one line redrawn in place on a terminal or as
 * whole lines for a log when there is none. show() tracks the phase, total and count, reads the
 * clock only every kBlocksPerClockRead blocks, and hands off to draw() or showPlain(). Both
 * formatting functions derive the rate from blocks times kBlockSize over elapsed time. shownWidth_
 * records what drawText() left on screen, so clear() and later lines can blank it.
 */
#include "terminal/ProgressLine.h"

#include "core/image/ImageHeader.h"
#include "core/text/TextFormat.h"
#include "terminal/TerminalStreams.h"
#include "terminal/TerminalText.h"

#include <algorithm>
#include <cmath>

namespace cardterm {
namespace {

constexpr int kBarWidth = 24;

std::string bar(std::uint64_t done, std::uint64_t total) {
    // Clamped so that a count past the total still fills the bar: 6 of 24 blocks gives 6 marks,
    // and a zero total shows a full bar rather than dividing by zero.
    const auto filled = total == 0 ? kBarWidth : static_cast<int>(std::min(done, total) * kBarWidth / total);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
}

} // namespace

double bytesPerSecondOf(std::uint64_t done, std::chrono::duration<double> elapsed) {
    const double seconds = elapsed.count();
    return seconds > 0 ? static_cast<double>(done * card::kBlockSize) / seconds : 0;
}

std::string timeLeftText(std::uint64_t done, std::uint64_t total, double bytesPerSecond) {
    // Callers must keep done at most total and the rate above zero; otherwise the unsigned
    // difference wraps and the division is meaningless.
    const double seconds = static_cast<double>((total - done) * card::kBlockSize) / bytesPerSecond;
    const auto whole = static_cast<long>(std::lround(seconds));
    // For example, 3725 seconds gives 1:02:05, while 125 seconds gives 2:05.
    if (whole >= 3600) return card::formatText("%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return card::formatText("%ld:%02ld", whole / 60, whole % 60);
}

std::string formatProgressLine(std::uint64_t done, std::optional<std::uint64_t> total,
                               std::chrono::duration<double> elapsed) {
    const double bytesPerSecond = bytesPerSecondOf(done, elapsed);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f MB/s", bytesPerSecond / 1e6);

    std::string line;
    if (total) {
        // A zero total counts as 100% rather than dividing by zero.
        const std::uint64_t percent = *total == 0 ? 100 : std::min(done, *total) * 100 / *total;
        line = bar(done, *total) + " " + std::to_string(percent) + "%  " + std::to_string(done) + "/" +
               std::to_string(*total) + " blocks  " + rate;
        // Time left is added only when it can be computed, so a rate of zero or a count past the
        // total is skipped.
        if (bytesPerSecond > 0 && done <= *total) line += "  " + timeLeftText(done, *total, bytesPerSecond) + " left";
    } else {
        line = std::to_string(done) + " blocks  " + rate;
    }
    return line;
}

std::string formatPlainProgressLine(card::TransferPhase phase, std::uint64_t done,
                                    std::optional<std::uint64_t> total, std::chrono::duration<double> elapsed) {
    const char* doing = "reading";
    switch (phase) {
    case card::TransferPhase::Reading: doing = "reading"; break;
    case card::TransferPhase::Copying: doing = "copying"; break;
    case card::TransferPhase::Writing: doing = "writing"; break;
    case card::TransferPhase::Verifying: doing = "verifying"; break;
    }
    const std::uint64_t bytes = done * card::kBlockSize;
    const double seconds = elapsed.count();
    const double bytesPerSecond = bytesPerSecondOf(done, elapsed);
    const std::string of = total ? " of " + std::to_string(*total * card::kBlockSize) : "";
    return card::formatText("%s: %llu%s bytes (%.1f MB), %.0f s, %.1f MB/s", doing,
                            static_cast<unsigned long long>(bytes), of.c_str(), static_cast<double>(bytes) / 1e6,
                            seconds, bytesPerSecond / 1e6);
}

ProgressLine ProgressLine::onStandardError(bool plainLinesWanted) {
    return ProgressLine(terminalOrNull(stderr), plainLinesWanted ? stderr : nullptr);
}

void ProgressLine::show(const card::TransferProgress& progress) {
    if (!terminal_ && !plainLines_) return;
    if (progress.phase != phase_) startPhase(progress.phase);
    if (progress.blocksInAll) total_ = static_cast<std::uint64_t>(*progress.blocksInAll);
    // A repeated or smaller count draws nothing; a new phase has already reset done_ to zero.
    if (progress.blocksDone <= done_) return;
    const bool first = done_ == 0;
    done_ = progress.blocksDone;
    // The last block is always drawn: a transfer faster than the redraw
    // interval would otherwise end on its first line, at no rate at all.
    const bool last = total_ && static_cast<std::uint64_t>(done_) >= *total_;
    // Between the first and last blocks, the clock is read only once 32 more blocks are done.
    if (!first && !last && done_ - doneAtClockRead_ < kBlocksPerClockRead) return;
    doneAtClockRead_ = done_;
    const Clock::time_point now = Clock::now();
    if (first) start_ = now;
    if (plainLines_) {
        showPlain(now, first || last);
        return;
    }
    // The first at once, so that the line shows that the card answers.
    if (first || last || now - lastDraw_ >= kRedrawInterval) draw(now);
}

void ProgressLine::showPlain(Clock::time_point now, bool firstOrLast) {
    // Plain lines come at most every three seconds, except at the phase's first and last block.
    if (!firstOrLast && now - lastDraw_ < kPlainLineInterval) return;
    lastDraw_ = now;
    const std::string line =
        formatPlainProgressLine(*phase_, static_cast<std::uint64_t>(done_), total_, now - start_);
    printText(plainLines_, "%s\n", line.c_str());
    std::fflush(plainLines_);
}

void ProgressLine::startPhase(card::TransferPhase phase) {
    // The old phase's line is cleared before the counters restart, so it does not linger beneath
    // the new one.
    clear();
    phase_ = phase;
    total_.reset();
    done_ = 0;
    doneAtClockRead_ = 0;
}

void ProgressLine::draw(Clock::time_point now) {
    lastDraw_ = now;
    drawText(formatProgressLine(static_cast<std::uint64_t>(done_), total_, now - start_));
}

void ProgressLine::showText(const std::string& line) {
    if (terminal_) drawText(line);
    if (!plainLines_) return;
    const Clock::time_point now = Clock::now();
    // showText() keeps its own timestamp, so its lines are throttled apart from the block-driven
    // plain lines.
    if (lastPlainText_ && now - *lastPlainText_ < kPlainLineInterval) return;
    lastPlainText_ = now;
    printText(plainLines_, "%s\n", line.c_str());
    std::fflush(plainLines_);
}

void ProgressLine::drawText(const std::string& line) {
    // Blanks over what a longer line before left, rather than an erase
    // sequence that not every console knows.
    const std::size_t cover = shownWidth_ > line.size() ? shownWidth_ - line.size() : 0;
    // For example, after a 40-character line, a 35-character one is followed by 5 blanks.
    printText(terminal_, "\r%s%s", line.c_str(), std::string(cover, ' ').c_str());
    std::fflush(terminal_);
    shownWidth_ = line.size();
}

void ProgressLine::clear() {
    if (!terminal_ || shownWidth_ == 0) return;
    printText(terminal_, "\r%s\r", std::string(shownWidth_, ' ').c_str());
    std::fflush(terminal_);
    shownWidth_ = 0;
}

void ProgressLine::printAbove(const std::string& text) {
    // Without a terminal the text goes to the plain-lines stream, and clear() then does nothing.
    std::FILE* stream = terminal_ ? terminal_ : plainLines_;
    if (!stream) return;
    clear();
    printText(stream, "%s\n", text.c_str());
    std::fflush(stream);
}

} // namespace cardterm
