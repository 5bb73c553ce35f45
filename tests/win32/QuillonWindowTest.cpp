// Quillon's Win32 window read back through its real controls: held to its
// table, the keys and the colours on screen, the progress panel and its bar
// through the write's window interface, and the open dialog.

#include "FakeVolume.h"
#include "QuillonWindow.h"
#include "QuillonWindowTable.h"
#include "WideText.h"
#include "WindowProbe.h"
#include "WindowTableChecks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

namespace {

using namespace cardwin32test;

constexpr COLORREF kSilver = RGB(192, 192, 192);

class QuillonWindowTest : public testing::Test {
protected:
    QuillonWindowTest() {
        ShowWindow(form.handle(), SW_SHOWNORMAL);
        UpdateWindow(form.handle());
        pumpMessages(form.handle());
    }
    HWND control(const char* name) const { return GetDlgItem(form.handle(), table.controlId(name)); }
    POINT clientPoint(int x, int y) const {
        const UINT dpi = GetDpiForWindow(form.handle());
        return {MulDiv(x, dpi, 96), MulDiv(y, dpi, 96)};
    }

    const card::WindowTable& table = quillonWindowTable();
    cardtest::FakeVolumeBackend backend;
    TForm1 form{backend};
};

TEST_F(QuillonWindowTest, HoldsToItsTable) {
    expectFrameHoldsToTable(form.handle(), table);
    expectControlsHoldToTable(form.handle(), table);
    expectTabOrderOfTable(form.handle(), table);
}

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
    answerModal(
        L"#32770", [&](HWND) { shown = true; }, [&] { pressKey(form.handle(), button, VK_RETURN); });
    EXPECT_TRUE(shown);
}

// The drive caption's trailing blanks carry it under the drive field; the
// field is drawn over it, its letter whole.
TEST_F(QuillonWindowTest, DriveFieldIsDrawnOverTheWideCaptionBesideIt) {
    const RECT caption = placeInParent(control("Label2"));
    const RECT field = placeInParent(control("cbDrive"));
    ASSERT_GT(caption.right, field.left) << "the caption reaches under the field";
    RedrawWindow(form.handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT edit{};
    GetWindowRect(form.cbDrive.editHandle(), &edit);
    const HDC screen = GetDC(nullptr);
    int ink = 0;
    int shadow = 0;
    for (int y = edit.top; y < edit.bottom; ++y) {
        for (int x = edit.left; x < edit.right; ++x) {
            const COLORREF colour = GetPixel(screen, x, y);
            ink += GetRValue(colour) < 64 && GetGValue(colour) < 64 && GetBValue(colour) < 64;
            shadow += colour == GetSysColor(COLOR_BTNSHADOW);
        }
    }
    ReleaseDC(nullptr, screen);
    EXPECT_GT(ink, 20) << "the letter E is drawn";
    EXPECT_EQ(shadow, 0) << "nothing of the caption's background shows in the field";
}

TEST_F(QuillonWindowTest, PanelIsHiddenAtStartAndShownAndHiddenThroughTheWindowInterface) {
    const HWND panel = control("Panel1");
    const HWND bar = GetDlgItem(panel, table.controlId("ProgressBar1"));
    const POINT panelCorner = clientPoint(10, 90); // inside the panel, outside the bar
    EXPECT_FALSE(IsWindowVisible(panel));
    EXPECT_EQ(pixelAt(form.handle(), panelCorner), GetSysColor(COLOR_BTNSHADOW));

    form.setProgressVisible(true);
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(pixelAt(form.handle(), clientPoint(12, 124)), kSilver) << "silver below the bar";

    form.setProgress(42);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 42);
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);

    form.setProgressVisible(false);
    EXPECT_FALSE(IsWindowVisible(panel));
    EXPECT_EQ(pixelAt(form.handle(), panelCorner), GetSysColor(COLOR_BTNSHADOW)) << "the window drawn again behind it";
}

TEST_F(QuillonWindowTest, ChineseLabelsKeepTheirTrailingBlanksAndFitThem) {
    const HWND label = control("Label2");
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    const std::wstring text = windowText(label);
    ASSERT_EQ(text, cardwin32::wideFromUtf8(table.control("Label2").text));
    const RECT place = placeInParent(label);
    EXPECT_GT(place.right - place.left, textExtent(label, font, L"MMC卡所在盘：").cx) << "the blanks widen it";
}

TEST_F(QuillonWindowTest, OpenDialogShowsTheImageFilterAndACancelKeepsTheConfirmedFile) {
    std::wstring filter;
    answerModal(
        L"#32770",
        [&](HWND dialog) { filter = windowText(GetDlgItem(dialog, 0x0470)); }, // cmb1, the file types
        [&] { EXPECT_FALSE(form.showOpenDialog()); });
    EXPECT_EQ(filter, L"MMC镜像文件");
    EXPECT_EQ(form.confirmedImagePath(), "");
}

} // namespace
