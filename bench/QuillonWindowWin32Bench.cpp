// Times Quillon's write of an image (1 GiB unless a block count is given) onto
// a fake card three ways, in rounds that alternate them (CARD_BENCH_ROUNDS, 3
// if unset): with no window (the form over a view that draws nothing),
// through the real Win32 window at the screen's pace, and through the same
// window with the bar drawn at every step, as the window drew before. Prints
// the medians, the ratios to the run with no window and the window's cost
// per block. Under Wine:
//
//   wine quillon_window_win32_bench.exe [blocks]

#include "bench/WindowBenchWin32.h"
#include "core/window/win32/ProgramMain.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"
#include "writer/QuillonForm.h"
#include "writer/win32/QuillonWindow.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The form's view with the boxes kept: its drawing goes to the real window,
// or nowhere.
class BenchView : public QuillonView {
public:
    explicit BenchView(TForm1* window) : window_(window) {}
    std::string lastMessage;

    std::string driveText() override { return "E"; }
    void applyDriveRule() override {}
    std::optional<std::string> showOpenDialog(const std::string&) override { return std::nullopt; }
    void setFileNameText(const std::string&) override {}
    void setStatusText(const std::string& text) override {
        if (window_) window_->setStatusText(text);
    }
    void setProgress(int position) override {
        if (window_) window_->setProgress(position);
    }
    void setProgressVisible(bool visible) override {
        if (window_) window_->setProgressVisible(visible);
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
    const benchwin32::TemporaryFile image("quillon-window-bench.Kelpt");
    cardtest::writeWholeFile(image.path(), cardtest::imageFileOf(cardtest::patternBlocks(static_cast<std::size_t>(blocks))));

    benchwin32::TransferTimes times;
    std::string results;
    const auto write = [&](TForm1* shownIn, card::FramePace pace, std::vector<double>& taken) {
        cardtest::FakeVolumeBackend backend;
        BenchView view(shownIn);
        QuillonForm form(view, backend, std::move(pace));
        form.confirmImagePath(image.path());
        taken.push_back(benchwin32::secondsOf([&] { form.btStartClick(); }));
        results += view.lastMessage == "Quillon: done" ? "" : " " + view.lastMessage;
    };
    for (int round = 0; round < rounds; ++round) {
        write(nullptr, card::FramePace(), times.noWindow);
        write(&window, card::FramePace(), times.atPace);
        if (blocks > benchwin32::kEveryBlockUpTo) continue;
        benchwin32::EveryBlockClock everyFrame;
        write(&window, everyFrame.pace(), times.everyBlock);
    }
    times.print("Quillon's write", blocks, "window, the bar at every step:");
    if (!results.empty()) std::printf("  not done:%s\n", results.c_str());
    return results.empty() ? 0 : 1;
}
