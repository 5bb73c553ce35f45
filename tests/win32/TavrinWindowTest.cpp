// Tavrin's Win32 window read back through its real controls: held to its
// table, the keys and the colours on screen, the labels following their
// texts, the message box and the save dialog.

#include "core/window/win32/Application.h"
#include "core/window/win32/ProgramMain.h"
#include "core/window/win32/WideText.h"
#include "reader/TavrinWindowTable.h"
#include "reader/win32/TavrinWindow.h"
#include "tests/support/FakeVolume.h"
#include "tests/win32/RecordedAnnotations.h"
#include "tests/win32/WindowProbe.h"
#include "tests/win32/WindowTableChecks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using namespace cardwin32test;

// The silver drawn for the drive field, compared pixel for pixel on screen.
constexpr COLORREF kSilver = RGB(192, 192, 192);

class TavrinWindowTest : public testing::Test {
protected:
    // The window is shown, painted and its queue drained before each test, so focus and layout
    // have settled when the checks start.
    TavrinWindowTest() {
        ShowWindow(form.handle(), SW_SHOWNORMAL);
        UpdateWindow(form.handle());
        pumpMessages(form.handle());
    }
    // Looks up a control by its name in the table and then by its id among the window's children.
    HWND control(const char* name) const { return GetDlgItem(form.handle(), table.controlId(name)); }

    const card::WindowTable& table = tavrinWindowTable();
    cardtest::FakeVolumeBackend backend;
    // Declared after `backend`, so the backend it is handed is constructed first and destroyed
    // last.
    TForm1 form{backend};
};

// The start-up as the program runs it: the window shown, the message loop
// until the window is closed, exit code 0.
TEST(TavrinProgramTest, RunsUntilItsWindowIsClosedAndEndsWithZero) {
    std::wstring title;
    bool visible = false;
    // The -1 start value shows whether runProgram returned at all; only a returned 0 passes.
    int exitCode = -1;
    answerModal(
        L"CardMainWindow",
        [&](HWND window) {
            title = windowText(window);
            visible = IsWindowVisible(window) != FALSE;
            // Closing the window ends the program's loop; answerModal's IDCANCEL afterwards is
            // then posted to a window already closing.
            PostMessageW(window, WM_CLOSE, 0, 0);
        },
        [&] { exitCode = cardwin32::runProgram<TForm1>(std::make_unique<cardtest::FakeVolumeBackend>()); });
    EXPECT_EQ(title, L"Tavrin V 0.9");
    EXPECT_TRUE(visible);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(TavrinWindowTest, HoldsToItsTable) {
    expectFrameHoldsToTable(form.handle(), table);
    expectControlsHoldToTable(form.handle(), table);
    expectTabOrderOfTable(form.handle(), table);
}

// Windows tells a per-monitor aware window that it moved to a monitor of
// another DPI, with the place it suggests; everything is laid out again.
TEST_F(TavrinWindowTest, LaysItselfOutAgainOnAMonitorOfAnotherDpi) {
    // Picks a DPI other than the current one: 96 becomes 144, any other value becomes 96.
    const UINT other = GetDpiForWindow(form.handle()) == 96 ? 144 : 96;
    // Only the suggested top-left corner is scaled, e.g. a table left of 10 becomes MulDiv(10,
    // 144, 96) = 15 at 144 DPI; the right and bottom stay zero.
    RECT suggested{MulDiv(table.left, other, 96), MulDiv(table.top, other, 96), 0, 0};
    // Both words of WPARAM carry the new DPI; SendMessageW handles it before returning, and the
    // pump then settles what it posted.
    SendMessageW(form.handle(), WM_DPICHANGED, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&suggested));
    pumpMessages(form.handle());
    expectFrameHoldsToTable(form.handle(), table, other);
    expectControlsHoldToTable(form.handle(), table, other);
}

TEST_F(TavrinWindowTest, StartsWithTheFocusOnStartAndTabGoesToTheDriveFieldAndBack) {
    EXPECT_EQ(GetFocus(), control("btStart"));
    pressKey(form.handle(), GetFocus(), VK_TAB);
    // The focus lands on the combo box's edit child, not on the combo box window.
    EXPECT_EQ(GetFocus(), form.cbDrive.editHandle()) << "Tab puts the caret into the drive field's text";
    pressKey(form.handle(), GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), control("btStart"));
}

TEST_F(TavrinWindowTest, ShowsTheButtonShadowColourAndASilverDriveField) {
    const UINT dpi = GetDpiForWindow(form.handle());
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // The point is given in 96-DPI units and scaled, e.g. (600, 120) becomes (900, 180) at 144
    // DPI.
    EXPECT_EQ(pixelAt(form.handle(), {MulDiv(600, dpi, 96), MulDiv(120, dpi, 96)}, shadow), shadow);
    // Inside the drive field's text box, right of the letter.
    RECT edit{};
    GetWindowRect(form.cbDrive.editHandle(), &edit);
    // Two points, so the whole rectangle goes from screen to the form's client coordinates.
    MapWindowPoints(HWND_DESKTOP, form.handle(), reinterpret_cast<POINT*>(&edit), 2);
    // Two pixels inside the bottom-right corner of the edit box, clear of the drive letter.
    EXPECT_EQ(pixelAt(form.handle(), {edit.right - 2, edit.bottom - 2}, kSilver), kSilver);
}

TEST_F(TavrinWindowTest, StatusLabelTakesTheWidthOfEachText) {
    const HWND label = control("Label3");
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    // The list ends with an empty text, which must still leave the label as wide as one space.
    for (const std::wstring text : {L"12 blocks read", L"1234567 blocks read", L"done", L""}) {
        form.setStatusText(cardwin32::utf8FromWide(text));
        form.repaintNow();
        const RECT place = placeInParent(label);
        // The label's width is compared with the width the text measures to in the label's own
        // font.
        EXPECT_EQ(place.right - place.left, textExtent(label, font, text.empty() ? L" " : text).cx);
        EXPECT_EQ(windowText(label), text);
    }
}

TEST_F(TavrinWindowTest, FileNameLabelShowsTheSelectionWithTheAmpersandAsAccelerator) {
    const HWND label = control("lbFileName");
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    // The path holds one ampersand to see how the label treats it.
    form.SaveDialog1SelectionChange(L"C:\\cards\\a&b.Kelpt");
    EXPECT_EQ(windowText(label), L"C:\\cards\\a&b.Kelpt");
    const RECT place = placeInParent(label);
    EXPECT_EQ(place.right - place.left, textExtent(label, font, L"C:\\cards\\a&b.Kelpt").cx);
    // `< extent + 1` means at most the width of the text with the ampersand drawn literally, which
    // "&&" gives.
    EXPECT_LT(place.right - place.left, textExtent(label, font, L"C:\\cards\\a&&b.Kelpt").cx + 1)
        << "the ampersand itself is not drawn";
}

TEST_F(TavrinWindowTest, MessageBoxHasNoOwnerAndKeepsTheWindowFromInput) {
    // Starts non-null, so a null owner proves the answer really read the box.
    HWND owner = reinterpret_cast<HWND>(1);
    bool windowTookInput = true;
    std::wstring caption;
    answerModal(
        L"#32770",
        [&](HWND box) {
            owner = GetWindow(box, GW_OWNER);
            // Read while the box is up: the window must be disabled then, and enabled again once
            // the box is gone.
            windowTookInput = IsWindowEnabled(form.handle()) != FALSE;
            caption = windowText(box);
        },
        [&] { form.showMessage("done", "image"); });
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(windowTookInput);
    EXPECT_EQ(caption, L"image");
    EXPECT_TRUE(IsWindowEnabled(form.handle()));
}

TEST_F(TavrinWindowTest, EscapedExceptionIsShownWithTheProgramNameAndTheStopIcon) {
    std::wstring caption;
    std::wstring text;
    bool stopIcon = false;
    answerModal(
        L"#32770",
        [&](HWND box) {
            caption = windowText(box);
            // The box's children are walked: the Static with SS_ICON style carries the icon, and
            // any other non-empty Static carries the message text.
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                if (className(child) != L"Static") continue;
                if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                    // Compared with the shared system stop icon, whose handle is the same for each
                    // LoadIconW call.
                    stopIcon = SendMessageW(child, STM_GETICON, 0, 0) ==
                               reinterpret_cast<LRESULT>(LoadIconW(nullptr, IDI_HAND));
                } else if (!windowText(child).empty()) {
                    text = windowText(child);
                }
            }
        },
        [&] { EXPECT_FALSE(cardwin32::runHandler([] { throw std::runtime_error("card gone"); })); });
    EXPECT_EQ(caption, L"tavrin_win32_window_test") << "the file name up to its first full stop";
    // The message is shown with a full stop added.
    EXPECT_EQ(text, L"card gone.");
    EXPECT_TRUE(stopIcon);
}

TEST_F(TavrinWindowTest, SaveDialogOpensCentredWithoutReadOnlyBoxAndACancelConfirmsNothing) {
    RECT dialog{};
    RECT screen{};
    bool readOnlyShown = true;
    answerModal(
        L"#32770",
        [&](HWND found) {
            GetWindowRect(found, &dialog);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(found, MONITOR_DEFAULTTONEAREST), &monitor);
            screen = monitor.rcWork;
            const HWND readOnly = GetDlgItem(found, 0x0410); // chx1, the read-only box
            readOnlyShown = readOnly && IsWindowVisible(readOnly);
        },
        [&] { EXPECT_FALSE(form.form().showSaveDialog()); });
    // The dialog's centre must lie within one pixel of the work area's centre, allowing for the
    // halving in integer division.
    EXPECT_NEAR((dialog.left + dialog.right) / 2, (screen.left + screen.right) / 2, 1);
    EXPECT_NEAR((dialog.top + dialog.bottom) / 2, (screen.top + screen.bottom) / 2, 1);
    EXPECT_FALSE(readOnlyShown);
    // Cancelling leaves no confirmed path.
    EXPECT_EQ(form.form().confirmedImagePath(), "");
}

// Searches depth first in child order, testing each child before its own descendants; returns
// nullptr when no window of the class is found.
HWND descendantOfClass(HWND parent, const wchar_t* windowClass) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (className(child) == windowClass) return child;
        if (const HWND found = descendantOfClass(child, windowClass)) return found;
    }
    return nullptr;
}

// A file picked in the dialog's list is shown in lbFileName before anything is
// confirmed, with its full path; once the dialog is cancelled the label names
// no file again, as nothing was confirmed.
TEST_F(TavrinWindowTest, SelectingAFileInTheSaveDialogShowsItsFullPathInTheLabelUntilTheCancel) {
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    // The process id keeps the folder apart from folders made by other test processes running at
    // the same time.
    const std::wstring folder = std::wstring(temporary) + L"tavrin-dialog-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\card one.Kelpt";
    // An empty file is created and its handle closed at once, so the folder holds this one file.
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The dialog runs with the new folder as the current directory; the previous one is put back
    // after it closes.
    SetCurrentDirectoryW(folder.c_str());

    std::wstring labelAtSelection;
    answerModal(
        L"#32770",
        [&](HWND dialog) {
            const HWND list = descendantOfClass(dialog, L"SysListView32");
            // A failed ASSERT returns from this lambda only, and answerModal still cancels the
            // dialog.
            ASSERT_NE(list, nullptr);
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            // WPARAM 0 selects and focuses the first item of the list, the single file.
            SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
            // The dialog tells its owner of the selection in its own time:
            // the label is read until it shows the file (or ten seconds pass).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The helper thread polls the label every 10 ms.
            while (windowText(control("lbFileName")) != file && std::chrono::steady_clock::now() < deadline)
                Sleep(10);
            labelAtSelection = windowText(control("lbFileName"));
        },
        [&] { EXPECT_FALSE(form.form().showSaveDialog()); });
    SetCurrentDirectoryW(previous);
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());

    EXPECT_EQ(labelAtSelection, file);
    // After the cancel the label returns to its text for no file.
    EXPECT_EQ(windowText(control("lbFileName")), L"no file selected");
    EXPECT_EQ(form.form().confirmedImagePath(), "") << "nothing was confirmed";
}

// Screen readers are told what the controls are whose own text does not say
// it: the drive field by its label's text, the status label by its name. The
// names are taken back when the window goes.
TEST(TavrinScreenReaderNamesTest, ControlsAreNamedAndTheNamesTakenBackWithTheWindow) {
    // Created before the form, so every annotation request the form makes reaches the recorder.
    RecordedAnnotations annotations;
    std::map<HWND, std::wstring> expected;
    {
        cardtest::FakeVolumeBackend backend;
        TForm1 form{backend};
        const card::WindowTable& table = tavrinWindowTable();
        expected = {
            {GetDlgItem(form.handle(), table.controlId("cbDrive")), L"MMC card drive:"},
            {GetDlgItem(form.handle(), table.controlId("Label3")), L"Status"},
        };
        EXPECT_EQ(annotations.names, expected);
    }
    EXPECT_TRUE(annotations.names.empty());
    // One clear for each named control, here two.
    EXPECT_EQ(annotations.clearedNames.size(), expected.size());
    // No request outside setting and clearing client names was made.
    EXPECT_EQ(annotations.otherRequests, 0);
}

} // namespace
