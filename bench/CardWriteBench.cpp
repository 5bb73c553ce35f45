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

// Notes when the read back starts and when the write ends, from the write's
// own progress, and hands everything on to Quillon's form, in which the write
// runs as in the program.
class PhaseTiming : public card::WriteWindow {
public:
    explicit PhaseTiming(card::WriteWindow& form) : form_(form) {}

    std::optional<Clock::time_point> readBackStart;
    std::optional<Clock::time_point> readBackEnd;

    std::string driveText() override { return form_.driveText(); }
    std::string confirmedImagePath() override { return form_.confirmedImagePath(); }
    bool showOpenDialog() override { return form_.showOpenDialog(); }
    void showProgress(const card::TransferProgress& progress) override {
        const bool readBackStarts = progress.event == card::ProgressEvent::PhaseStarted &&
                                    progress.phase == card::TransferPhase::Verifying;
        if (readBackStarts) readBackStart = Clock::now();
        form_.showProgress(progress);
    }
    void showWarning(const card::TransferReport& warning) override { form_.showWarning(warning); }
    void showOutcome(const card::TransferReport& outcome) override {
        if (readBackStart) readBackEnd = Clock::now();
        form_.showOutcome(outcome);
    }

private:
    card::WriteWindow& form_;
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = bench::argumentsOf(argc, argv);
    if (!arguments) return 2;
    card::LinuxVolumeBackend backend({arguments->sysfsRoot, "/dev"});
    bench::QuietWriteWindow window(arguments->imagePath);
    PhaseTiming timing(window.form);

    const Clock::time_point start = Clock::now();
    card::runCardWrite(timing, backend);
    const Clock::time_point end = Clock::now();

    const Clock::time_point readBackStart = timing.readBackStart.value_or(end);
    std::printf("write_seconds=%.3f write_only_seconds=%.3f read_back_seconds=%.3f result=\"%s\"\n",
                secondsBetween(start, end), secondsBetween(start, readBackStart),
                secondsBetween(readBackStart, timing.readBackEnd.value_or(end)), window.lastMessage().c_str());
    return window.lastMessage() == "Quillon: done" ? 0 : 1;
}
