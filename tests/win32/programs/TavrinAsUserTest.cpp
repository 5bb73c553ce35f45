// Tavrin started as a user starts it and driven by real mouse clicks and keys
// through a card dump: the drive field, the save dialog, the status label
// mid-dump, the "done" box, the image's bytes; and the cancelled dialog. The
// card is an ordinary file behind the volume seam (tavrin_standin.exe).

#include "reader/TavrinWindowTable.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"
#include "tests/win32/programs/DrivenWindow.h"
#include "tests/win32/programs/ProgramDialogs.h"
#include "tests/win32/programs/ScreenGrab.h"
#include "tests/win32/programs/StandInRun.h"
#include "tests/win32/programs/UnixPaths.h"
#include "tests/win32/programs/UserInput.h"
#include "tests/win32/programs/Waiting.h"
#include "tests/win32/programs/WindowLooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cardtest::MessageBoxSeen;

class TavrinAsUser : public testing::Test {
protected:
    cardtest::TempDir dir;
    std::vector<card::Block> blocks = cardtest::patternBlocks(300, 7);
    fs::path cardFile = dir.path() / "card.bin";

    void SetUp() override { cardtest::writeWholeFile(cardFile, cardtest::bytesOfBlocks(blocks)); }

    cardtest::StandInRun start(const std::wstring& drive, std::optional<long> pauseBeforeBlock = {}) {
        return cardtest::StandInRun(cardtest::windowsPathOfUnixPath(CARDTEST_TAVRIN_STANDIN),
                                    {cardFile.wstring(), drive, pauseBeforeBlock});
    }
};

// Tab moves between the two controls of the tab order, and the focus ends in
// the drive field, where a typed lower-case f becomes the drive F.
void typeDriveLetterF(const cardtest::DrivenWindow& window) {
    window.activate();
    window.clickDriveText();
    cardtest::pressKey(VK_TAB);
    ASSERT_TRUE(cardtest::waitUntil([&] { return window.focusedControl() == "btStart"; }));
    cardtest::pressKey(VK_TAB);
    ASSERT_TRUE(cardtest::waitUntil([&] { return window.focusedControl() == "cbDrive"; }));
    cardtest::pressKey(VK_END);
    cardtest::pressKey(VK_HOME, true);
    cardtest::typeText(L"f");
    EXPECT_TRUE(cardtest::waitUntil([&] { return window.text("cbDrive") == L"F"; }))
        << "the drive field shows " << testing::PrintToString(window.text("cbDrive"));
}

TEST_F(TavrinAsUser, DumpsTheCardIntoTheImageNamedInTheSaveDialog) {
    constexpr long kPausedBlock = 120;
    cardtest::StandInRun run = start(L"F", kPausedBlock);
    const HWND main = run.program().waitForWindow(L"Tavrin V 0.9");
    ASSERT_NE(main, nullptr);
    const cardtest::DrivenWindow window(main, tavrinWindowTable());

    {
        const cardtest::ScreenGrab idle = cardtest::ScreenGrab::ofWindow(main);
        EXPECT_EQ(cardtest::backgroundMismatches(idle, window), 0);
        EXPECT_EQ(cardtest::pixelsOffBackground(idle, window, "Label3"), 0) << "Label3 is empty at start";
    }
    typeDriveLetterF(window);
    {
        // The field's own colour, away from its border and its drop-down
        // button; the bold letter and the caret cover some of it (about two
        // fifths with the fonts under Wine), a field in the system's white
        // would show no silver at all.
        const cardtest::ScreenGrab typed = cardtest::ScreenGrab::ofWindow(main);
        const RECT text = cardtest::driveFieldTextArea(window);
        EXPECT_GT(typed.share(text, cardtest::silver()), 0.4);
        EXPECT_EQ(typed.count(text, cardtest::buttonShadow()), 0) << "nothing of the window's background covers the field";
    }

    window.pressForDialog("btStart", run.program().processId());
    const HWND dialog = cardtest::waitForFileDialog(run.program().processId());
    ASSERT_NE(dialog, nullptr);
    // A name outside the ANSI code page, without extension: the dialog adds "Kelpt".
    const fs::path typedName = dir.path() / fs::path(u8"卡é");
    cardtest::confirmFileDialog(dialog, typedName.wstring());

    ASSERT_TRUE(run.waitUntilPaused());
    {
        // The screen takes what the window drew a moment after the card stopped.
        const HWND label3 = window.control("Label3");
        const auto showsCount = [&](const cardtest::ScreenGrab& grab) {
            return cardtest::labelTextDifference(grab, label3, L"120 blocks read") < 0.02;
        };
        cardtest::ScreenGrab midDump = cardtest::ScreenGrab::ofWindow(main);
        cardtest::waitUntil([&] { return showsCount(midDump = cardtest::ScreenGrab::ofWindow(main)); },
                            std::chrono::seconds(3));
        midDump.saveBitmap(fs::path(cardtest::windowsPathOfUnixPath(CARDTEST_ARTIFACT_DIR)) / "tavrin-dumping.bmp");
        EXPECT_EQ(window.text("Label3"), L"120 blocks read");
        EXPECT_LT(cardtest::labelTextDifference(midDump, label3, L"120 blocks read"), 0.02)
            << "the count of the blocks read so far is drawn";
        EXPECT_GT(cardtest::labelTextDifference(midDump, label3, L"119 blocks read"), 0.05)
            << "a count one block behind is told apart";
        EXPECT_EQ(cardtest::backgroundMismatches(midDump, window), 0);
    }
    run.resume();

    EXPECT_EQ(cardtest::answerMessageBox(run.program().processId()), (MessageBoxSeen{L"image", L"done", true}));
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.program().processId(), main));
    const fs::path image = dir.path() / fs::path(u8"卡é.Kelpt");
    EXPECT_EQ(cardtest::readWholeFile(image), cardtest::imageFileOf(blocks));
    EXPECT_FALSE(fs::exists(dir.path() / fs::path(u8"卡é.Kelpt_t")));
    EXPECT_FALSE(fs::exists(typedName));

    EXPECT_TRUE(cardtest::waitUntil([&] { return window.text("Label3").empty(); }));
    EXPECT_TRUE(cardtest::waitUntil([&] {
        return cardtest::pixelsOffBackground(cardtest::ScreenGrab::ofWindow(main), window, "Label3") == 0;
    })) << "Label3 is drawn empty after the dump";

    window.clickCloseBox();
    EXPECT_EQ(run.program().waitForExit(), 0u);
}

TEST_F(TavrinAsUser, CancelledSaveDialogIsReportedAndNothingIsWritten) {
    cardtest::StandInRun run = start(L"E");
    const HWND main = run.program().waitForWindow(L"Tavrin V 0.9");
    ASSERT_NE(main, nullptr);
    const cardtest::DrivenWindow window(main, tavrinWindowTable());
    window.activate();

    window.pressForDialog("btStart", run.program().processId());
    const HWND dialog = cardtest::waitForFileDialog(run.program().processId());
    ASSERT_NE(dialog, nullptr);
    cardtest::cancelFileDialog(dialog);
    EXPECT_EQ(cardtest::answerMessageBox(run.program().processId()),
              (MessageBoxSeen{L"ERROR", L"no image file selected", true}));
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.program().processId(), main));

    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "only the card";
    EXPECT_EQ(cardtest::readWholeFile(cardFile), cardtest::bytesOfBlocks(blocks));
    EXPECT_TRUE(cardtest::onlyWindowLeft(run.program().processId(), main));

    window.clickCloseBox();
    EXPECT_EQ(run.program().waitForExit(), 0u);
}

} // namespace
