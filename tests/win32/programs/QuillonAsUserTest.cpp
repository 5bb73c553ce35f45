// Quillon started as a user starts it and driven by real mouse clicks and
// keys through a card write: the drive field, the open-file button and its
// dialog, the panel and the bar mid-write, the "done" box, the card's bytes;
// and an image whose header is refused. The card is an ordinary file behind
// the volume seam (quillon_standin.exe).

#include "core/image/ImageHeader.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/PackedImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/win32/programs/DrivenWindow.h"
#include "tests/win32/programs/ProgramDialogs.h"
#include "tests/win32/programs/ScreenGrab.h"
#include "tests/win32/programs/StandInRun.h"
#include "tests/win32/programs/UnixPaths.h"
#include "tests/win32/programs/UserInput.h"
#include "tests/win32/programs/Waiting.h"
#include "tests/win32/programs/WindowLooks.h"
#include "writer/QuillonWindowTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cardtest::MessageBoxSeen;

constexpr std::size_t kCardBlocks = 300;

class QuillonAsUser : public testing::Test {
protected:
    cardtest::TempDir dir;
    fs::path cardFile = dir.path() / "card.bin";
    fs::path imageFile = dir.path() / "image.Kelpt";
    std::vector<std::uint8_t> cardBefore = std::vector<std::uint8_t>(kCardBlocks * card::kBlockSize, 0x5A);

    void SetUp() override { cardtest::writeWholeFile(cardFile, cardBefore); }

    cardtest::StandInRun start(const std::wstring& drive, std::optional<long> pauseBeforeBlock = {}) {
        return cardtest::StandInRun(cardtest::windowsPathOfUnixPath(CARDTEST_QUILLON_STANDIN),
                                    {cardFile.wstring(), drive, pauseBeforeBlock});
    }
};

// The names in focus, from the drive field on, after each press of Tab: the
// table's tab order with the hidden panel left out, round to the field again.
void typeDriveLetterF(const cardtest::DrivenWindow& window) {
    window.activate();
    window.clickDriveText();
    for (const std::string_view next : {"btPickFile", "btStart", "cbDrive"}) {
        cardtest::pressKey(VK_TAB);
        ASSERT_TRUE(cardtest::waitUntil([&] { return window.focusedControl() == next; }))
            << "Tab should move to " << next << ", the focus is on " << window.focusedControl();
    }
    cardtest::pressKey(VK_END);
    cardtest::pressKey(VK_HOME, true);
    cardtest::typeText(L"f");
    EXPECT_TRUE(cardtest::waitUntil([&] { return window.text("cbDrive") == L"F"; }))
        << "the drive field shows " << testing::PrintToString(window.text("cbDrive"));
}

void chooseImage(const cardtest::DrivenWindow& window, DWORD processId, const fs::path& image) {
    window.pressForDialog("btPickFile", processId);
    const HWND dialog = cardtest::waitForFileDialog(processId);
    ASSERT_NE(dialog, nullptr);
    cardtest::confirmFileDialog(dialog, image.wstring());
}

// The image chosen in the open dialog, then the start button pressed.
void chooseImageAndStart(const cardtest::DrivenWindow& window, DWORD processId, const fs::path& image) {
    chooseImage(window, processId, image);
    window.activate();
    window.pressForDialog("btStart", processId);
}

TEST_F(QuillonAsUser, WritesTheImageChosenInTheOpenDialogOntoTheCard) {
    // 250 blocks: the bar moves at blocks 0, 100 and 200, to 0, 40 and 80;
    // held before block 150, it stands at 40.
    const std::vector<card::Block> blocks = cardtest::patternBlocks(250, 3);
    cardtest::writeWholeFile(imageFile, cardtest::imageFileOf(blocks));
    cardtest::StandInRun run = start(L"F", 150);
    const HWND main = run.program().waitForWindow(L"QuillonV 0.9");
    ASSERT_NE(main, nullptr);
    const cardtest::DrivenWindow window(main, quillonWindowTable());
    EXPECT_FALSE(window.visible("Panel1"));

    typeDriveLetterF(window);
    {
        // The field's silver, with the letter, and nothing of the label left
        // of it, whose trailing blanks reach under the field, drawn over it.
        const cardtest::ScreenGrab typed = cardtest::ScreenGrab::ofWindow(main);
        const RECT text = cardtest::driveFieldTextArea(window);
        EXPECT_GT(typed.share(text, cardtest::silver()), 0.4);
        EXPECT_EQ(typed.count(text, cardtest::buttonShadow()), 0) << "nothing of the window's background covers the field";
    }
    chooseImage(window, run.program().processId(), imageFile);
    window.activate();
    // The window idle, the first click on the start button takes: a click
    // lost here is no busy X server's, and a second one would start a
    // second write.
    ASSERT_TRUE(run.program().waitUntilIdle());
    EXPECT_EQ(window.press("btStart", [&] { return window.visible("Panel1"); }), 1);

    ASSERT_TRUE(run.waitUntilPaused());
    {
        // The screen takes what the window drew a moment after the card stopped.
        const HWND bar = window.control("ProgressBar1");
        cardtest::ScreenGrab midWrite = cardtest::ScreenGrab::ofWindow(main);
        cardtest::waitUntil(
            [&] {
                midWrite = cardtest::ScreenGrab::ofWindow(main);
                return std::abs(cardtest::barFillShare(midWrite, bar) - 0.40) <= 0.01;
            },
            std::chrono::seconds(3));
        midWrite.saveBitmap(fs::path(cardtest::windowsPathOfUnixPath(CARDTEST_ARTIFACT_DIR)) / "quillon-writing.bmp");
        EXPECT_TRUE(window.visible("Panel1"));
        EXPECT_EQ(window.text("Label3"), L"250 block image");
        EXPECT_LT(cardtest::labelTextDifference(midWrite, window.control("Label3"), L"250 block image"), 0.02)
            << "the image size is drawn";
        // The panel's silver shows in the strip above the bar.
        const RECT panel = cardtest::screenRectOf(window.control("Panel1"));
        const RECT barRect = cardtest::screenRectOf(bar);
        const RECT strip{panel.left + 2, panel.top + 2, panel.right - 2, barRect.top};
        EXPECT_GT(midWrite.share(strip, cardtest::silver()), 0.9);
        EXPECT_NEAR(cardtest::barFillShare(midWrite, bar), 0.40, 0.01) << "the bar stands where block 100 put it";
        EXPECT_EQ(cardtest::backgroundMismatches(midWrite, window), 0);
        EXPECT_EQ(midWrite.count(cardtest::driveFieldTextArea(window), cardtest::buttonShadow()), 0)
            << "the repaints during the write leave the drive field on top";
    }
    run.resume();

    EXPECT_EQ(cardtest::answerMessageBox(run.program().processId()), (MessageBoxSeen{L"Quillon", L"done", true}));
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.program().processId(), main));
    std::vector<std::uint8_t> expected = cardtest::bytesOfBlocks(blocks);
    expected.insert(expected.end(), cardBefore.begin() + static_cast<std::ptrdiff_t>(expected.size()), cardBefore.end());
    EXPECT_EQ(cardtest::readWholeFile(cardFile), expected);

    EXPECT_FALSE(window.visible("Panel1"));
    EXPECT_EQ(window.text("Label3"), L"250 block image");
    EXPECT_TRUE(cardtest::waitUntil([&] {
        const cardtest::ScreenGrab after = cardtest::ScreenGrab::ofWindow(main);
        return after.share(cardtest::screenRectOf(window.control("Panel1")), cardtest::buttonShadow()) == 1.0;
    })) << "the panel's place shows the window's background again";
    EXPECT_EQ(cardtest::ScreenGrab::ofWindow(main).count(cardtest::driveFieldTextArea(window), cardtest::buttonShadow()), 0)
        << "the drive field is on top after the write";

    window.clickCloseBox();
    EXPECT_EQ(run.program().waitForExit(), 0u);
}

// A packed image chosen in the open dialog is written as the plain one; the
// same image with a byte of its stream flipped is an image read error in a
// box, never "done".
TEST_F(QuillonAsUser, WritesAPackedImageChosenInTheOpenDialogAndRefusesADamagedOne) {
    const fs::path packed = dir.path() / "card.Kelpt.zst";
    cardtest::writeWholeFile(packed, cardtest::kZstdCheckedFixture);
    std::vector<std::uint8_t> flipped = cardtest::kZstdCheckedFixture;
    flipped[flipped.size() / 2] ^= 0x10;
    const fs::path damaged = dir.path() / "damaged.Kelpt.zst";
    cardtest::writeWholeFile(damaged, flipped);
    cardtest::StandInRun run = start(L"E");
    const HWND main = run.program().waitForWindow(L"QuillonV 0.9");
    ASSERT_NE(main, nullptr);
    const cardtest::DrivenWindow window(main, quillonWindowTable());
    window.activate();

    chooseImageAndStart(window, run.program().processId(), packed);
    EXPECT_EQ(cardtest::answerMessageBox(run.program().processId()), (MessageBoxSeen{L"Quillon", L"done", true}));
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.program().processId(), main));
    std::vector<card::Block> blocks;
    for (int b = 0; b < cardtest::kFixtureBlocks; ++b) blocks.push_back(cardtest::fixtureBlock(b));
    std::vector<std::uint8_t> expected = cardtest::bytesOfBlocks(blocks);
    expected.insert(expected.end(), cardBefore.begin() + static_cast<std::ptrdiff_t>(expected.size()), cardBefore.end());
    EXPECT_EQ(cardtest::readWholeFile(cardFile), expected);
    EXPECT_EQ(window.text("Label3"), L"20 block image");

    chooseImageAndStart(window, run.program().processId(), damaged);
    const MessageBoxSeen refused = cardtest::answerMessageBox(run.program().processId());
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.program().processId(), main));
    EXPECT_EQ(refused.caption, L"ERROR");
    EXPECT_TRUE(refused.text.starts_with(L"error 5 reading image file at block ")) << testing::PrintToString(refused.text);
    EXPECT_FALSE(window.visible("Panel1"));

    window.clickCloseBox();
    EXPECT_EQ(run.program().waitForExit(), 0u);
}

TEST_F(QuillonAsUser, StartBeforeAnyFileShowsTheOpenDialogWhoseCancelIsReported) {
    cardtest::StandInRun run = start(L"E");
    const HWND main = run.program().waitForWindow(L"QuillonV 0.9");
    ASSERT_NE(main, nullptr);
    const cardtest::DrivenWindow window(main, quillonWindowTable());
    window.activate();

    window.pressForDialog("btStart", run.program().processId());
    const HWND dialog = cardtest::waitForFileDialog(run.program().processId());
    ASSERT_NE(dialog, nullptr);
    cardtest::cancelFileDialog(dialog);
    EXPECT_EQ(cardtest::answerMessageBox(run.program().processId()),
              (MessageBoxSeen{L"ERROR", L"no image file selected", true}));
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.program().processId(), main));
    EXPECT_EQ(cardtest::readWholeFile(cardFile), cardBefore);
    EXPECT_FALSE(window.visible("Panel1"));

    window.clickCloseBox();
    EXPECT_EQ(run.program().waitForExit(), 0u);
}

TEST_F(QuillonAsUser, RefusesAnImageWhoseCheckValueIsOffByOne) {
    std::vector<std::uint8_t> image = cardtest::imageFileOf(cardtest::patternBlocks(4, 5));
    image[4] += 1; // iCheck, little-endian
    cardtest::writeWholeFile(imageFile, image);
    cardtest::StandInRun run = start(L"E");
    const HWND main = run.program().waitForWindow(L"QuillonV 0.9");
    ASSERT_NE(main, nullptr);
    const cardtest::DrivenWindow window(main, quillonWindowTable());
    window.activate();

    chooseImageAndStart(window, run.program().processId(), imageFile);
    EXPECT_EQ(cardtest::answerMessageBox(run.program().processId()),
              (MessageBoxSeen{L"ERROR", L"image header failed (iCheck & iLastBlock)", true}));
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.program().processId(), main));
    EXPECT_EQ(cardtest::readWholeFile(cardFile), cardBefore);
    EXPECT_FALSE(window.visible("Panel1"));
    EXPECT_TRUE(cardtest::onlyWindowLeft(run.program().processId(), main));

    window.clickCloseBox();
    EXPECT_EQ(run.program().waitForExit(), 0u);
}

} // namespace
