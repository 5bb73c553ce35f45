// Times what Tavrin's Win32 window does for the status label after every
// block of a dump ("N blocks read", then the label drawn at once), against
// the whole window drawn at once after every block, in rounds that alternate
// the two (CARD_BENCH_ROUNDS, 5 if unset); prints the medians in microseconds
// per block and their ratio. Run under Wine, or on Windows:
//
//   wine status_label_win32_bench.exe [blocks per round, default 5000]

#include "core/window/win32/ProgramMain.h"
#include "reader/win32/TavrinWindow.h"
#include "tests/support/FakeVolume.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename PerBlock>
double microsecondsPerBlock(int blocks, PerBlock perBlock) {
    const auto start = std::chrono::steady_clock::now();
    for (int block = 1; block <= blocks; ++block) perBlock(block);
    const std::chrono::duration<double, std::micro> taken = std::chrono::steady_clock::now() - start;
    return taken.count() / blocks;
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 5000;
    const char* roundsText = std::getenv("CARD_BENCH_ROUNDS");
    const int rounds = roundsText ? std::atoi(roundsText) : 5;
    cardwin32::initCommonControls();
    cardtest::FakeVolumeBackend backend;
    TForm1 form(backend);
    ShowWindow(form.handle(), SW_SHOWNORMAL);
    UpdateWindow(form.handle());

    std::vector<double> label;
    std::vector<double> window;
    for (int round = 0; round < rounds; ++round) {
        label.push_back(microsecondsPerBlock(blocks, [&](int block) {
            form.setStatusText(std::to_string(block) + " blocks read");
            form.repaintNow();
        }));
        window.push_back(microsecondsPerBlock(blocks, [&](int block) {
            form.setStatusText(std::to_string(block) + " blocks read");
            RedrawWindow(form.handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        }));
    }
    std::printf("status label, %d blocks x %d rounds (medians)\n", blocks, rounds);
    std::printf("  label alone drawn:   %8.1f us per block\n", median(label));
    std::printf("  whole window drawn:  %8.1f us per block\n", median(window));
    std::printf("  ratio label/window:  %8.3f\n", median(label) / median(window));
    return 0;
}
