// Quillon's Win32 window read back through its real controls: held to its
// table, the keys and the colours on screen, the progress panel and its bar
// through the write's window interface, and the open dialog.

#include "core/window/win32/WideText.h"
#include "tests/support/FakeVolume.h"
#include "tests/win32/RecordedAnnotations.h"
#include "tests/win32/WindowProbe.h"
#include "tests/win32/WindowTableChecks.h"
#include "writer/QuillonWindowTable.h"
#include "writer/win32/QuillonWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace cardwin32test;

// The colour expected inside the shown progress panel, below its bar.
constexpr COLORREF kSilver = RGB(192, 192, 192);

class QuillonWindowTest : public testing::Test {
protected:
    // Shows and paints the window and drains its queue before each test, so focus, visibility and
    // pixels are those of a window on screen.
    QuillonWindowTest() {
        ShowWindow(form.handle(), SW_SHOWNORMAL);
        UpdateWindow(form.handle());
        pumpMessages(form.handle());
    }
    // Maps a control's name in the table to its id and fetches the form's child with that id; only
    // direct children are found, which is why the bar is looked up inside the panel.
    HWND control(const char* name) const { return GetDlgItem(form.handle(), table.controlId(name)); }
    // Scales a point given at 96 DPI to the window's DPI; at 144 DPI, (10, 90) becomes (15, 135).
    POINT clientPoint(int x, int y) const {
        const UINT dpi = GetDpiForWindow(form.handle());
        return {MulDiv(x, dpi, 96), MulDiv(y, dpi, 96)};
    }

    // Members are built in declaration order: backend before the form that is handed it, and
    // destroyed after it.
    const card::WindowTable& table = quillonWindowTable();
    cardtest::FakeVolumeBackend backend;
    TForm1 form{backend};
};

// The frame, every control and the tab order are each checked against the table.
TEST_F(QuillonWindowTest, HoldsToItsTable) {
    expectFrameHoldsToTable(form.handle(), table);
    expectControlsHoldToTable(form.handle(), table);
    expectTabOrderOfTable(form.handle(), table);
}

// Focus starts on btStart; three Tabs go through the two fields and wrap back to it.
TEST_F(QuillonWindowTest, TabGoesFromStartToTheDriveFieldToOpenFileAndBack) {
    EXPECT_EQ(GetFocus(), control("btStart"));
    pressKey(form.handle(), GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), form.cbDrive.editHandle());
    pressKey(form.handle(), GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), control("btPickFile")) << "the hidden panel takes no focus";
    pressKey(form.handle(), GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), control("btStart"));
}

TEST_F(QuillonWindowTest, EnterOnTheFocusedOpenFileButtonShowsTheOpenDialog) {
    const HWND button = control("btPickFile");
    SetFocus(button);
    bool shown = false;
    // The handler marks shown when a window of the standard dialog class "#32770" is handed to it
    // while Enter is pressed on the focused button.
    answerModal(
        L"#32770", [&](HWND) { shown = true; }, [&] { pressKey(form.handle(), button, VK_RETURN); });
    EXPECT_TRUE(shown);
}

// The drive caption's trailing blanks carry it under the drive field; the
// field is drawn over it, its letter whole.
TEST_F(QuillonWindowTest, DriveFieldIsDrawnOverTheWideCaptionBesideIt) {
    // Both rectangles are in the form's client coordinates; a caption whose right edge passes the
    // field's left edge lies partly under the field.
    const RECT caption = placeInParent(control("Label2"));
    const RECT field = placeInParent(control("cbDrive"));
    ASSERT_GT(caption.right, field.left) << "the caption reaches under the field";
    RedrawWindow(form.handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT edit{};
    GetWindowRect(form.cbDrive.editHandle(), &edit);
    int ink = 0;
    int shadow = 0;
    // Counts, over the edit's screen rectangle, dark pixels (all three channels under 64) as the
    // letter's ink, and pixels of the button shadow colour as caption background showing through.
    // It holds once there are more than 20 of the first and none of the second.
    auto look = [&] {
        const HDC screen = GetDC(nullptr);
        ink = 0;
        shadow = 0;
        for (int y = edit.top; y < edit.bottom; ++y) {
            for (int x = edit.left; x < edit.right; ++x) {
                const COLORREF colour = GetPixel(screen, x, y);
                ink += GetRValue(colour) < 64 && GetGValue(colour) < 64 && GetBValue(colour) < 64;
                shadow += colour == GetSysColor(COLOR_BTNSHADOW);
            }
        }
        ReleaseDC(nullptr, screen);
        return ink > 20 && shadow == 0;
    };
    // What screenSettles gives is not checked; the expectations below read the counts of the last
    // look.
    screenSettles(look);
    EXPECT_GT(ink, 20) << "the letter E is drawn";
    EXPECT_EQ(shadow, 0) << "nothing of the caption's background shows in the field";
}

// A real click where the caption lies under the field goes to the field.
TEST_F(QuillonWindowTest, ClickWhereTheCaptionLiesUnderTheDriveFieldGoesToTheField) {
    // Real input goes to the foreground window, so the form is brought there first.
    SetForegroundWindow(form.handle());
    pumpMessages(form.handle());
    const RECT caption = placeInParent(control("Label2"));
    RECT field{};
    GetWindowRect(control("cbDrive"), &field);
    // One pixel inside the field's left edge, halfway down; the assertion below checks in client
    // coordinates that the caption covers this spot too.
    POINT at{field.left + 1, (field.top + field.bottom) / 2};
    POINT inWindow = at;
    ScreenToClient(form.handle(), &inWindow);
    ASSERT_LT(inWindow.x, caption.right) << "the point lies over the caption too";
    SetCursorPos(at.x, at.y);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // SendInput makes the system hit-test the point as it would for a real mouse, unlike a message
    // sent to a chosen window.
    SendInput(2, clicks, sizeof(INPUT));
    // Waits up to 20 × 25 ms for the focus to reach the field's edit.
    for (int wait = 0; wait < 20 && GetFocus() != form.cbDrive.editHandle(); ++wait) {
        Sleep(25);
        pumpMessages(form.handle());
    }
    EXPECT_EQ(GetFocus(), form.cbDrive.editHandle());
}

TEST_F(QuillonWindowTest, PanelIsHiddenAtStartAndShownAndHiddenThroughTheWindowInterface) {
    const HWND panel = control("Panel1");
    const HWND bar = GetDlgItem(panel, table.controlId("ProgressBar1"));
    const POINT panelCorner = clientPoint(10, 90); // inside the panel, outside the bar
    EXPECT_FALSE(IsWindowVisible(panel));
    // While the panel is hidden, the spot inside it must show the button shadow colour, and again
    // once the panel is hidden anew.
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    EXPECT_EQ(pixelAt(form.handle(), panelCorner, shadow), shadow);

    form.setProgressVisible(true);
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(pixelAt(form.handle(), clientPoint(12, 124), kSilver), kSilver) << "silver below the bar";

    form.setProgress(42);
    form.repaintNow(); // the bar takes its position when it is drawn
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 42);
    // The bar's range must be 0 to 100, with 42 inside it.
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);

    form.setProgressVisible(false);
    EXPECT_FALSE(IsWindowVisible(panel));
    EXPECT_EQ(pixelAt(form.handle(), panelCorner, shadow), shadow) << "the window drawn again behind it";
}

// The label's text must equal the table's UTF-8 text, trailing blanks included, and its width must
// exceed what the text without the blanks takes in the label's own font.
TEST_F(QuillonWindowTest, ChineseLabelsKeepTheirTrailingBlanksAndFitThem) {
    const HWND label = control("Label2");
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    const std::wstring text = windowText(label);
    ASSERT_EQ(text, cardwin32::wideFromUtf8(table.control("Label2").text));
    const RECT place = placeInParent(label);
    EXPECT_GT(place.right - place.left, textExtent(label, font, L"MMC卡所在盘：").cx) << "the blanks widen it";
}

TEST_F(QuillonWindowTest, OpenDialogShowsTheImageFilterAndACancelKeepsTheConfirmedFile) {
    // filter gets the text the file types combo shows; filters gets every entry of its list, each
    // read into a buffer sized by CB_GETLBTEXTLEN.
    std::wstring filter;
    std::vector<std::wstring> filters;
    answerModal(
        L"#32770",
        [&](HWND dialog) {
            const HWND types = GetDlgItem(dialog, 0x0470); // cmb1, the file types
            filter = windowText(types);
            const auto count = SendMessageW(types, CB_GETCOUNT, 0, 0);
            for (WPARAM i = 0; i < static_cast<WPARAM>(count); ++i) {
                // A string of that length keeps room past its size for the terminator CB_GETLBTEXT
                // writes.
                std::wstring text(static_cast<std::size_t>(SendMessageW(types, CB_GETLBTEXTLEN, i, 0)), L'\0');
                SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
                filters.push_back(text);
            }
        },
        [&] { EXPECT_FALSE(form.form().showOpenDialog()); });
    EXPECT_EQ(filter, L"MMC镜像文件");
    EXPECT_EQ(filters, (std::vector<std::wstring>{L"MMC镜像文件", L"压缩的MMC镜像文件"}));
    // After a cancel, no file is confirmed and lbFileName keeps its text from the table.
    EXPECT_EQ(form.form().confirmedImagePath(), "");
    EXPECT_EQ(windowText(control("lbFileName")), cardwin32::wideFromUtf8(table.control("lbFileName").text));
}

// A confirmed file is the write's image file and fills the dialog the next
// time; a selection shows in lbFileName on the way.
TEST_F(QuillonWindowTest, ConfirmedFileIsKeptAndFilledInTheNextTime) {
    // The folder is named with the process id, so runs at the same time in other processes do not
    // share it.
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring folder = std::wstring(temporary) + L"quillon-dialog-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    // The name holds a non-ASCII character and a blank, so the path must survive the trip through
    // UTF-16 and UTF-8 both ways.
    const std::wstring file = folder + L"\\卡 1.Kelpt";
    // The file is created empty and its handle closed at once; it only has to exist for the dialog
    // to take it.
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

    answerModal(
        L"#32770",
        [&](HWND dialog) {
            // The full path goes into both the name combo and the name edit before IDOK, so
            // whichever one the dialog reads holds it.
            SendMessageW(dialog, CDM_SETCONTROLTEXT, 0x047C, reinterpret_cast<LPARAM>(file.c_str())); // cmb13
            SendMessageW(dialog, CDM_SETCONTROLTEXT, 0x0480, reinterpret_cast<LPARAM>(file.c_str())); // edt1
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        },
        [&] { EXPECT_TRUE(form.form().showOpenDialog()); });
    EXPECT_EQ(form.form().confirmedImagePath(), cardwin32::utf8FromWide(file));
    EXPECT_EQ(windowText(control("lbFileName")), file);

    // The second opening only reads what the dialog fills in, and is then left without a choice.
    std::wstring filledIn;
    answerModal(
        L"#32770",
        [&](HWND dialog) {
            wchar_t name[MAX_PATH] = {};
            SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(name));
            filledIn = name;
        },
        [&] { EXPECT_FALSE(form.form().showOpenDialog()); });
    // CDM_GETSPEC gives the file name part only, so it is checked to be a piece of the full path
    // and not empty.
    EXPECT_NE(file.find(filledIn), std::wstring::npos) << "filled in: " << cardwin32::utf8FromWide(filledIn);
    EXPECT_FALSE(filledIn.empty());
    EXPECT_EQ(form.form().confirmedImagePath(), cardwin32::utf8FromWide(file)) << "a cancel keeps it";
    EXPECT_EQ(windowText(control("lbFileName")), file) << "and the label names it";

    // The file is deleted before its folder, since RemoveDirectoryW fails on a folder that is not
    // empty.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Screen readers are told what the controls are whose own text does not say
// it: the drive field by its label's text (without the blanks that widen the
// label), the status label, the panel and its bar by their names. The names
// are taken back when the window goes.
TEST(QuillonScreenReaderNamesTest, ControlsAreNamedAndTheNamesTakenBackWithTheWindow) {
    // The recorder outlives the form in the inner scope, so it also sees the names cleared as the
    // window is destroyed.
    RecordedAnnotations annotations;
    std::map<HWND, std::wstring> expected;
    {
        cardtest::FakeVolumeBackend backend;
        TForm1 form{backend};
        const card::WindowTable& table = quillonWindowTable();
        const HWND panel = GetDlgItem(form.handle(), table.controlId("Panel1"));
        const HWND bar = GetDlgItem(panel, table.controlId("ProgressBar1"));
        ASSERT_NE(bar, nullptr);
        // expected is filled inside the scope but kept after it, so the number of cleared names
        // can be compared once the handles are gone.
        expected = {
            {GetDlgItem(form.handle(), table.controlId("cbDrive")), L"MMC卡所在盘："}, // drive holding the MMC card:
            {GetDlgItem(form.handle(), table.controlId("Label3")), L"状态"},           // status
            {panel, L"进度面板"},                                                      // progress panel
            {bar, L"写入进度"},                                                        // write progress
        };
        EXPECT_EQ(annotations.names, expected);
    }
    // Once the form is destroyed, no names remain, one name was cleared for each name set, and no
    // other request was made.
    EXPECT_TRUE(annotations.names.empty());
    EXPECT_EQ(annotations.clearedNames.size(), expected.size());
    EXPECT_EQ(annotations.otherRequests, 0);
}

} // namespace
