// Times one headless card write of an image file onto drive E (as a sysfs tree
// of the caller's shows it) and prints the time: the whole run, the write
// (until the card is read back, the flush included) and the read back of the
// card. bench/card_write_bench.sh sets up the card and the reference runs.
//
//   card_write_bench SYSFS_ROOT IMAGE_PATH

#include "bench/BenchSupport.h"
#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/transfer/CardWrite.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the status label starts and stops saying that the card is being
// read back.
class PhaseTimingWindow : public bench::QuietWriteWindow {
public:
    using QuietWriteWindow::QuietWriteWindow;

    std::optional<Clock::time_point> readBackStart;
    std::optional<Clock::time_point> readBackEnd;

    void setStatusText(const std::string& text) override {
        QuietWriteWindow::setStatusText(text);
        if (text.ends_with(card::kVerifyingSuffix)) readBackStart = Clock::now();
        else if (readBackStart && !readBackEnd) readBackEnd = Clock::now();
    }
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = bench::argumentsOf(argc, argv);
    if (!arguments) return 2;
    card::LinuxVolumeBackend backend({arguments->sysfsRoot, "/dev"});
    PhaseTimingWindow window(arguments->imagePath);

    const Clock::time_point start = Clock::now();
    card::runCardWrite(window.form, backend);
    const Clock::time_point end = Clock::now();

    const Clock::time_point readBackStart = window.readBackStart.value_or(end);
    std::printf("write_seconds=%.3f write_only_seconds=%.3f read_back_seconds=%.3f result=\"%s\"\n",
                secondsBetween(start, end), secondsBetween(start, readBackStart),
                secondsBetween(readBackStart, window.readBackEnd.value_or(end)), window.lastMessage().c_str());
    return window.lastMessage() == "Quillon: done" ? 0 : 1;
}
