// Times Tavrin's dump of a fake card (1 GiB unless a block count is given)
// three ways, in rounds that alternate them (CARD_BENCH_ROUNDS, 3 if unset):
// with no window (the form over a view that draws nothing), through the real
// Win32 window at the screen's pace, and through the same window drawn after
// every block, as the window drew before. Prints the medians, the ratios to
// the run with no window and the window's cost per block. Under Wine:
//
//   wine tavrin_window_win32_bench.exe [blocks]

#include "bench/WindowBenchWin32.h"
#include "core/window/win32/ProgramMain.h"
#include "reader/TavrinForm.h"
#include "reader/win32/TavrinWindow.h"
#include "tests/support/FakeVolume.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The form's view with the dialog answered and the boxes kept: its drawing
// goes to the real window, or nowhere.
class BenchView : public TavrinView {
public:
    BenchView(TForm1* window, std::string imagePath) : window_(window), imagePath_(std::move(imagePath)) {}
    std::string lastMessage;

    std::string driveText() override { return "E"; }
    void applyDriveRule() override {}
    std::optional<std::string> showSaveDialog(const std::string&) override { return imagePath_; }
    void setFileNameText(const std::string&) override {}
    void setStatusText(const std::string& text) override {
        if (window_) window_->setStatusText(text);
    }
    void repaintNow() override {
        if (window_) window_->repaintNow();
    }
    void repaintWindow() override {
        if (window_) window_->repaintWindow();
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        lastMessage = caption + ": " + text;
    }

private:
    TForm1* window_;
    std::string imagePath_;
};

} // namespace

int main(int argc, char** argv) {
    const long blocks = argc > 1 ? std::atol(argv[1]) : 2L * 1024 * 1024;
    const int rounds = benchwin32::roundsFromEnvironment();
    cardwin32::initCommonControls();
    cardtest::FakeVolumeBackend idle;
    TForm1 window(idle);
    ShowWindow(window.handle(), SW_SHOWNORMAL);
    UpdateWindow(window.handle());
    const std::vector<card::Block> card = cardtest::patternBlocks(static_cast<std::size_t>(blocks));
    const benchwin32::TemporaryFile image("tavrin-window-bench.Kelpt");

    benchwin32::TransferTimes times;
    std::string results;
    const auto dump = [&](TForm1* shownIn, card::FramePace pace, std::vector<double>& taken) {
        cardtest::FakeVolumeBackend backend;
        backend.script.blocks = card;
        BenchView view(shownIn, image.path());
        TavrinForm form(view, backend, std::move(pace));
        taken.push_back(benchwin32::secondsOf([&] { form.btStartClick(); }));
        results += view.lastMessage == "image: done" ? "" : " " + view.lastMessage;
    };
    for (int round = 0; round < rounds; ++round) {
        dump(nullptr, card::FramePace(), times.noWindow);
        dump(&window, card::FramePace(), times.atPace);
        if (blocks > benchwin32::kEveryBlockUpTo) continue;
        benchwin32::EveryBlockClock everyFrame;
        dump(&window, everyFrame.pace(), times.everyBlock);
    }
    times.print("Tavrin's dump", blocks, "window drawn after every block:");
    if (!results.empty()) std::printf("  not done:%s\n", results.c_str());
    return results.empty() ? 0 : 1;
}
