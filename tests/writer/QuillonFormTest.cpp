// Quillon's form over a recording window, the start button's write run onto a
// fake card: what happens between the controls' events and the write, written
// once for every toolkit. The window notes the modal windows and the
// whole-window repaints in order, and its message box can act while it is
// open, as a click that a box's own loop delivers.

#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using cardtest::ShownMessage;

class ModalNotingWriteWindow : public cardtest::RecordingWriteWindow {
public:
    using RecordingWriteWindow::RecordingWriteWindow;

    std::vector<std::string> events;
    std::function<void()> whileNextBoxIsOpen;

    std::optional<std::string> showOpenDialog(const std::string& initialPath) override {
        events.push_back("dialog");
        return RecordingWriteWindow::showOpenDialog(initialPath);
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        events.push_back("box " + text);
        RecordingWriteWindow::showMessage(text, caption);
        if (whileNextBoxIsOpen) std::exchange(whileNextBoxIsOpen, nullptr)();
    }
    void repaintWindow() override {
        events.push_back("window repainted");
        RecordingWriteWindow::repaintWindow();
    }
};

const ShownMessage kDone{"done", "Quillon"};
const ShownMessage kNoImageFile{"no image file selected", "ERROR"};

class QuillonFormTest : public ::testing::Test {
protected:
    QuillonFormTest() { cardtest::writeWholeFile(imagePath, cardtest::imageFileOf(blocks)); }

    cardtest::TempDir dir;
    std::vector<card::Block> blocks = cardtest::patternBlocks(3);
    std::string imagePath = dir.file("card.Kelpt");
    cardtest::FakeVolumeBackend backend;
    ModalNotingWriteWindow window{backend};
    QuillonForm& form = window.form;
};

TEST_F(QuillonFormTest, AStartOrAFilePickWhileAWriteRunsDoesNothingAndAfterItEachWorks) {
    window.dialogAnswer = imagePath;
    window.whileNextBoxIsOpen = [&] {
        form.btStartClick();
        form.btPickFileClick();
    };
    form.btStartClick();

    EXPECT_EQ(backend.record.opens, 1);
    EXPECT_EQ(window.dialogsShown, 1); // the start's own, with no file confirmed yet
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(backend.record.written, blocks);

    form.btPickFileClick();
    EXPECT_EQ(window.dialogsShown, 2);
    form.btStartClick();
    EXPECT_EQ(backend.record.opens, 2);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{kDone, kDone}));
}

TEST_F(QuillonFormTest, AStartLeftByAnExceptionLetsTheButtonsWorkAgain) {
    window.whileNextBoxIsOpen = [] { throw std::runtime_error("from the box"); };
    EXPECT_THROW(form.btStartClick(), std::runtime_error);

    window.dialogAnswer = imagePath;
    form.btPickFileClick();
    EXPECT_EQ(form.confirmedImagePath(), imagePath);
    form.btStartClick();
    EXPECT_EQ(backend.record.opens, 2);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{kNoImageFile, kDone}));
}

// No event loop runs during a write, so the form has the window repainted as
// soon as a box has gone (the write repaints it after the dialog itself);
// outside a write the loop does it.
TEST_F(QuillonFormTest, TheWholeWindowIsRepaintedAfterABoxOnlyWhileAWriteRuns) {
    form.btStartClick(); // no file confirmed, the dialog cancelled
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"dialog", "box no image file selected", "window repainted"}));

    window.events.clear();
    form.btPickFileClick();
    form.showOutcome(card::reportOf(card::Report::NoImageFile));
    EXPECT_EQ(window.events, (std::vector<std::string>{"dialog", "box no image file selected"}));
}

TEST_F(QuillonFormTest, APickedFileIsOfferedNextTimeAndACancelKeepsIt) {
    window.dialogAnswer = imagePath;
    form.btPickFileClick();
    EXPECT_EQ(form.confirmedImagePath(), imagePath);

    window.dialogAnswer.reset();
    form.btPickFileClick();
    EXPECT_EQ(form.confirmedImagePath(), imagePath);

    // The start takes the file confirmed before, without a dialog.
    form.btStartClick();
    EXPECT_EQ(window.dialogInitialPaths, (std::vector<std::string>{"", imagePath}));
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(backend.record.written, blocks);
}

TEST_F(QuillonFormTest, ASelectionInTheDialogShowsInTheFileNameLabelAndConfirmsNothing) {
    form.OpenDialog1SelectionChange("/cards/a&b.Kelpt");
    EXPECT_EQ(window.fileNameText, "/cards/a&b.Kelpt");
    EXPECT_EQ(form.confirmedImagePath(), "");
}

// --- The pace of the drawing -------------------------------------------------------

// What the window put on the screen: the bar's position each time it was
// drawn (by a repaint, or with its panel coming up), and the position on the
// screen when each box came up.
class DrawNotingWriteWindow : public cardtest::RecordingWriteWindow {
public:
    using RecordingWriteWindow::RecordingWriteWindow;

    std::vector<int> drawn;
    std::vector<int> onScreenAtBox;

    void setProgress(int position) override {
        RecordingWriteWindow::setProgress(position);
        position_ = position;
    }
    void setProgressVisible(bool visible) override {
        if (visible && !progressVisible) drawn.push_back(position_);
        RecordingWriteWindow::setProgressVisible(visible);
    }
    void repaintNow() override {
        drawn.push_back(position_);
        RecordingWriteWindow::repaintNow();
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        onScreenAtBox.push_back(drawn.empty() ? -1 : drawn.back());
        RecordingWriteWindow::showMessage(text, caption);
    }

private:
    int position_ = 0;
};

// A card slower than the screen from one step to the next (100 blocks, a
// millisecond each): every step of the bar is drawn.
TEST(QuillonFormPace, ASlowCardHasEveryStepOfTheBarOnTheScreen) {
    cardtest::TempDir dir;
    cardtest::writeWholeFile(dir.file("card.Kelpt"), cardtest::imageFileOf(cardtest::patternBlocks(1000)));
    cardtest::FakeVolumeBackend backend;
    backend.script.blockTime = std::chrono::milliseconds(1);
    DrawNotingWriteWindow window(backend);
    window.confirmedPath = dir.file("card.Kelpt");

    window.form.btStartClick();

    ASSERT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    // The write's ten steps, each on the screen.
    const std::vector<int> writeSteps{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    ASSERT_GE(window.drawn.size(), writeSteps.size() + 2);
    EXPECT_EQ(std::vector<int>(window.drawn.begin(), window.drawn.begin() + 10), writeSteps);
    // The read back's steps come a chunk of the card at a time, here all in
    // one: its first with the panel, its last before the panel goes, and
    // between them no more than the screen's frames took.
    const std::vector<int> readBack(window.drawn.begin() + 10, window.drawn.end());
    EXPECT_EQ(readBack.front(), 0);
    EXPECT_EQ(readBack.back(), 90);
    EXPECT_TRUE(std::is_sorted(readBack.begin(), readBack.end()));
}

// A card faster than the screen: the bar is drawn once per frame at most,
// and the step of the block where the write failed is on the screen before
// the box.
TEST(QuillonFormPace, AFastCardIsDrawnAtMostOncePerFrameAndItsLastStepBeforeTheBox) {
    cardtest::TempDir dir;
    cardtest::writeWholeFile(dir.file("card.Kelpt"), cardtest::imageFileOf(cardtest::patternBlocks(200000)));
    cardtest::FakeVolumeBackend backend;
    backend.script.failWriteAt = 150000;
    DrawNotingWriteWindow window(backend);
    window.confirmedPath = dir.file("card.Kelpt");

    const auto start = std::chrono::steady_clock::now();
    window.form.btStartClick();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(window.messages.size(), std::size_t{1});
    EXPECT_EQ(window.messages.front().caption, "MMC ERROR");
    EXPECT_EQ(window.progressHistory.size(), std::size_t{1 + 1500}) << "the reset and every step are kept";
    // Block 149999 is in the step that starts at block 149900: 149900 * 100 / 200000.
    EXPECT_EQ(window.onScreenAtBox, std::vector<int>{74});
    const auto frames = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 16;
    EXPECT_LE(static_cast<long>(window.drawn.size()), frames + 2)
        << window.drawn.size() << " pictures in " << std::chrono::duration<double>(elapsed).count() << " s";
}

} // namespace
