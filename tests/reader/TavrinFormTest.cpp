// Tavrin's form over a recording window, the start button's dump run on a
// fake card: what happens between the controls' events and the dump, written
// once for every toolkit. The window notes the modal windows and the
// whole-window repaints in order, and its message box can act while it is
// open, as a click that a box's own loop delivers.

#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using cardtest::ShownMessage;

class ModalNotingDumpWindow : public cardtest::RecordingDumpWindow {
public:
    using RecordingDumpWindow::RecordingDumpWindow;

    std::vector<std::string> events;
    std::function<void()> whileNextBoxIsOpen;

    std::optional<std::string> showSaveDialog(const std::string& initialPath) override {
        events.push_back("dialog");
        return RecordingDumpWindow::showSaveDialog(initialPath);
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        events.push_back("box " + text);
        RecordingDumpWindow::showMessage(text, caption);
        if (whileNextBoxIsOpen) std::exchange(whileNextBoxIsOpen, nullptr)();
    }
    void repaintWindow() override {
        events.push_back("window repainted");
        RecordingDumpWindow::repaintWindow();
    }
};

const ShownMessage kDone{"done", "image"};
const ShownMessage kNoImageFile{"no image file selected", "ERROR"};

class TavrinFormTest : public ::testing::Test {
protected:
    TavrinFormTest() { backend.script.blocks = cardtest::patternBlocks(3); }

    cardtest::TempDir dir;
    cardtest::FakeVolumeBackend backend;
    ModalNotingDumpWindow window{backend};
    TavrinForm& form = window.form;
};

TEST_F(TavrinFormTest, AStartWhileADumpRunsStartsNothingAndTheNextStartAfterItDoes) {
    window.dialogAnswer = dir.file("card.Kelpt");
    window.whileNextBoxIsOpen = [&] { form.btStartClick(); };
    form.btStartClick();

    EXPECT_EQ(backend.record.opens, 1);
    EXPECT_EQ(window.dialogsShown, 1);
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(cardtest::readWholeFile(dir.file("card.Kelpt")), cardtest::imageFileOf(backend.script.blocks));

    window.dialogAnswer.reset();
    form.btStartClick();
    EXPECT_EQ(backend.record.opens, 2);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{kDone, kNoImageFile}));
}

TEST_F(TavrinFormTest, AStartLeftByAnExceptionLetsTheNextStartRun) {
    window.whileNextBoxIsOpen = [] { throw std::runtime_error("from the box"); };
    EXPECT_THROW(form.btStartClick(), std::runtime_error);

    form.btStartClick();
    EXPECT_EQ(backend.record.opens, 2);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{kNoImageFile, kNoImageFile}));
}

// No event loop runs during a dump, so the form has the window repainted as
// soon as a dialog or box has gone; outside a dump the loop does it.
TEST_F(TavrinFormTest, TheWholeWindowIsRepaintedAfterEachModalOnlyWhileADumpRuns) {
    window.dialogAnswer = dir.file("card.Kelpt");
    form.btStartClick();
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"dialog", "window repainted", "box done", "window repainted"}));

    window.events.clear();
    window.dialogAnswer.reset();
    form.btStartClick();
    EXPECT_EQ(window.events, (std::vector<std::string>{"dialog", "window repainted",
                                                       "box no image file selected", "window repainted"}));

    // The same modals, asked for outside a dump.
    window.events.clear();
    EXPECT_FALSE(form.showSaveDialog());
    form.showOutcome(card::reportOf(card::Report::NoImageFile));
    EXPECT_EQ(window.events, (std::vector<std::string>{"dialog", "box no image file selected"}));
}

TEST_F(TavrinFormTest, TheConfirmedNameIsOfferedNextTimeAndACancelKeepsIt) {
    const std::string first = dir.file("first.Kelpt");
    const std::string second = dir.file("second.Kelpt");

    window.dialogAnswer = first;
    form.btStartClick();
    EXPECT_EQ(form.confirmedImagePath(), first);

    window.dialogAnswer.reset();
    form.btStartClick();
    EXPECT_EQ(form.confirmedImagePath(), first);

    window.dialogAnswer = second;
    form.btStartClick();
    EXPECT_EQ(form.confirmedImagePath(), second);

    EXPECT_EQ(window.dialogInitialPaths, (std::vector<std::string>{"", first, first}));
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{kDone, kNoImageFile, kDone}));
}

TEST_F(TavrinFormTest, ASelectionInTheDialogShowsInTheFileNameLabelAndConfirmsNothing) {
    form.SaveDialog1SelectionChange("/cards/a&b.Kelpt");
    EXPECT_EQ(window.fileNameText, "/cards/a&b.Kelpt");
    EXPECT_EQ(form.confirmedImagePath(), "");
}

// --- The pace of the drawing -------------------------------------------------------

// What the window put on the screen: the status label's text at each of its
// repaints, and what the screen showed when each box came up.
class DrawNotingDumpWindow : public cardtest::RecordingDumpWindow {
public:
    using RecordingDumpWindow::RecordingDumpWindow;

    std::vector<std::string> drawn;
    std::vector<std::string> onScreenAtBox;

    void repaintNow() override {
        drawn.push_back(statusText);
        RecordingDumpWindow::repaintNow();
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        onScreenAtBox.push_back(drawn.empty() ? "" : drawn.back());
        RecordingDumpWindow::showMessage(text, caption);
    }
};

std::vector<std::string> countsUpTo(int last) {
    std::vector<std::string> counts;
    for (int i = 1; i <= last; ++i) counts.push_back(std::to_string(i) + " blocks read");
    return counts;
}

// A card slower than the screen (a block every 20 ms): every count is drawn.
TEST(TavrinFormPace, ASlowCardHasEveryCountOnTheScreen) {
    cardtest::TempDir dir;
    cardtest::FakeVolumeBackend backend;
    backend.script.blocks = cardtest::patternBlocks(12);
    backend.script.blockTime = std::chrono::milliseconds(20);
    DrawNotingDumpWindow window(backend);
    window.dialogAnswer = dir.file("card.Kelpt");

    window.form.btStartClick();

    EXPECT_EQ(window.drawn, countsUpTo(12));
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
}

// A card faster than the screen: the label holds every count, the screen gets
// no more than a picture a frame, the first block's at once, and the last
// count before the box.
TEST(TavrinFormPace, AFastCardIsDrawnAtMostOncePerFrameAndItsLastCountBeforeTheBox) {
    cardtest::TempDir dir;
    cardtest::FakeVolumeBackend backend;
    constexpr int kBlocks = 200000;
    backend.script.blocks = cardtest::patternBlocks(kBlocks);
    DrawNotingDumpWindow window(backend);
    window.dialogAnswer = dir.file("card.Kelpt");

    const auto start = std::chrono::steady_clock::now();
    window.form.btStartClick();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(window.statusHistory.size(), std::size_t{kBlocks + 1}) << "every count is set in the label";
    ASSERT_FALSE(window.drawn.empty());
    EXPECT_EQ(window.drawn.front(), "1 blocks read");
    EXPECT_EQ(window.onScreenAtBox, std::vector<std::string>{std::to_string(kBlocks) + " blocks read"});
    // One picture per 16 ms frame, the first and the last on top of them.
    const auto frames = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 16;
    EXPECT_LE(static_cast<long>(window.drawn.size()), frames + 2)
        << window.drawn.size() << " pictures in " << std::chrono::duration<double>(elapsed).count() << " s";
}

} // namespace
