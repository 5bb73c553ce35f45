#pragma once
// What the Win32 window benchmarks share: the rounds, the clock, medians, and
// the two paces a window's form is run at (the screen's frames, and a new
// frame at every block as the windows drew before).

#include "core/window/FramePace.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace benchwin32 {

inline int roundsFromEnvironment() {
    const char* text = std::getenv("CARD_BENCH_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 3;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A pace at which every call is a new frame: the window drawn after every
// block, as before the drawing kept the screen's pace.
class EveryBlockClock {
public:
    card::FramePace pace() {
        return card::FramePace([this] { return now_ += std::chrono::seconds(1); });
    }

private:
    card::FramePace::Clock::time_point now_{};
};

// Drawing after every block takes some 100 us a block under Wine: a larger
// card is run at the screen's pace and with no window only.
inline constexpr long kEveryBlockUpTo = 262144;

// The three runs' times of every round, and their medians printed with the
// ratio of each to the run with no window and the window's cost per block.
struct TransferTimes {
    std::vector<double> noWindow;
    std::vector<double> atPace;
    std::vector<double> everyBlock;

    void print(const char* title, long blocks, const char* everyBlockLabel) const {
        const double quiet = median(noWindow);
        const auto line = [&](const char* label, double seconds) {
            std::printf("  %-31s %8.3f s  ratio %.2f  window %.3f us per block\n", label, seconds, seconds / quiet,
                        (seconds - quiet) * 1e6 / static_cast<double>(blocks));
        };
        std::printf("%s, Win32 window, %ld blocks, %zu rounds (medians)\n", title, blocks, noWindow.size());
        std::printf("  %-31s %8.3f s\n", "no window:", quiet);
        line("window at the screen's pace:", median(atPace));
        if (everyBlock.empty()) {
            std::printf("  %-31s not run above %ld blocks (minutes under Wine)\n", everyBlockLabel, kEveryBlockUpTo);
        } else {
            line(everyBlockLabel, median(everyBlock));
        }
    }
};

// A file in the system's temporary folder, deleted when this goes.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& name) {
        wchar_t folder[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, folder);
        path_ = std::filesystem::path(folder) / name;
    }
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        std::filesystem::remove(path_.string() + "_t", ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

} // namespace benchwin32
