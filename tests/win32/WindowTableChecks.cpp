/*
 * Holds a live Win32 form to its card::WindowTable through gtest expectations. The checks cover
 * the frame's title, styles, client size and screen place, then each control's class, ID, place,
 * size, text and font, then the tab order walked with GetNextDlgTabItem. Table sizes and places
 * are scaled by the given DPI, or by the form's own DPI when 0. Child windows are found by control
 * ID, under the form or under the parent control the table names. The three checks share no state
 * and can run in any order.
 */
#include "tests/win32/WindowTableChecks.h"

#include "core/window/win32/Dpi.h"
#include "core/window/win32/WideText.h"
#include "core/window/win32/WindowFonts.h"
#include "tests/win32/WindowProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cardwin32test {
namespace {

using cardwin32::scaled;
using cardwin32::wideFromUtf8;

// The window class each control kind's child window must have. A FileDialog has no child window,
// and its entry is skipped before any class is compared, so its empty name is never used. The
// trailing return covers values outside the enum.
const wchar_t* classOf(card::ControlKind kind) {
    switch (kind) {
    case card::ControlKind::PushButton: return L"Button";
    case card::ControlKind::Label: return L"Static";
    case card::ControlKind::DriveField: return L"ComboBox";
    case card::ControlKind::Panel: return L"CardPanel";
    case card::ControlKind::ProgressBar: return L"msctls_progress32";
    case card::ControlKind::FileDialog: return L"";
    }
    return L"";
}

// GetDlgItem searches only direct children, so a control with a parent is looked up one level
// down, inside that parent's window. A control whose parent itself has a parent would come back
// null.
HWND controlWindow(HWND form, const card::WindowTable& table, const card::Control& control) {
    const int id = table.controlId(control.name);
    const HWND parent = control.parent.empty() ? form : GetDlgItem(form, table.controlId(control.parent));
    return GetDlgItem(parent, id);
}

// A negative lfHeight is a character height in pixels, so a scaled size of 18 expects -18. The
// face name may differ with the DPI as well.
void expectFont(HWND window, card::ControlFont font, UINT dpi) {
    const LOGFONTW logFont = fontOf(window);
    const int pixels = font == card::ControlFont::LargeBold ? card::kLargeBoldFontPixels : card::kWindowFontPixels;
    EXPECT_EQ(logFont.lfHeight, -scaled(pixels, dpi));
    EXPECT_EQ(logFont.lfWeight, font == card::ControlFont::LargeBold ? FW_BOLD : FW_NORMAL);
    EXPECT_EQ(std::wstring(logFont.lfFaceName), cardwin32::windowFontFace(dpi));
}

} // namespace

void expectFrameHoldsToTable(HWND form, const card::WindowTable& table, UINT dpi) {
    if (dpi == 0) dpi = cardwin32::dpiOfWindow(form);
    EXPECT_EQ(windowText(form), wideFromUtf8(table.title));
    const LONG style = GetWindowLongW(form, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(form, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME) << "the frame cannot be resized";
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME) << "a dialog-style frame";
    // The client size is compared, not the outer size, because borders and caption thickness come
    // from the system while the table gives the client area.
    const SIZE client = clientSize(form);
    EXPECT_EQ(client.cx, scaled(table.clientWidth, dpi));
    EXPECT_EQ(client.cy, scaled(table.clientHeight, dpi));
    // GetWindowRect gives screen coordinates. Only the top left corner is held to the table, since
    // the outer size follows from the client size and the frame.
    RECT frame{};
    GetWindowRect(form, &frame);
    EXPECT_EQ(frame.left, scaled(table.left, dpi));
    EXPECT_EQ(frame.top, scaled(table.top, dpi));
}

void expectControlsHoldToTable(HWND form, const card::WindowTable& table, UINT dpi) {
    if (dpi == 0) dpi = cardwin32::dpiOfWindow(form);
    for (const card::Control& control : table.controls) {
        // Names the control in every failure inside this iteration.
        SCOPED_TRACE(std::string(control.name));
        const HWND window = controlWindow(form, table, control);
        if (control.kind == card::ControlKind::FileDialog) {
            EXPECT_EQ(window, nullptr) << "a file dialog is no child window";
            continue;
        }
        // ASSERT returns from the whole function, so the controls after a missing one go
        // unchecked.
        ASSERT_NE(window, nullptr) << "no child window with control ID " << table.controlId(control.name);
        EXPECT_EQ(className(window), classOf(control.kind));
        EXPECT_EQ(GetDlgCtrlID(window), table.controlId(control.name));

        const RECT place = placeInParent(window);
        EXPECT_EQ(place.left, scaled(control.place.left, dpi));
        EXPECT_EQ(place.top, scaled(control.place.top, dpi));
        if (control.kind == card::ControlKind::Label) {
            // A label is as wide and high as its one line of text.
            const std::wstring text = windowText(window);
            const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
            // An empty label is measured as one blank, so its expected height is still one line of
            // its font.
            const SIZE extent = textExtent(window, font, text.empty() ? L" " : text);
            EXPECT_EQ(place.right - place.left, extent.cx);
            EXPECT_EQ(place.bottom - place.top, extent.cy);
        } else {
            EXPECT_EQ(place.right - place.left, scaled(control.place.width, dpi));
            EXPECT_EQ(place.bottom - place.top, scaled(control.place.height, dpi));
        }
        // A progress bar's text and font are not checked.
        if (control.kind != card::ControlKind::ProgressBar) {
            EXPECT_EQ(windowText(window), wideFromUtf8(control.text));
            expectFont(window, control.font, dpi);
        }
    }
}

// The expected stops come from the table's tab order, keeping only windows with WS_TABSTOP. The
// walk starts at the first stop and makes one step per stop, and step % size wraps the last step
// back to the front, which proves the cycle closes. With stops A, B, C, steps 1, 2, 3 expect B, C,
// A.
void expectTabOrderOfTable(HWND form, const card::WindowTable& table) {
    std::vector<HWND> expected;
    for (const std::string_view name : table.tabOrder()) {
        const HWND window = GetDlgItem(form, table.controlId(name));
        // The panel takes no focus; it is in the order all the same.
        if (GetWindowLongW(window, GWL_STYLE) & WS_TABSTOP) expected.push_back(window);
    }
    // The walk below needs at least one stop, because both front() and the modulo need a non-empty
    // list.
    ASSERT_FALSE(expected.empty());
    HWND at = expected.front();
    for (std::size_t step = 1; step <= expected.size(); ++step) {
        at = GetNextDlgTabItem(form, at, FALSE);
        EXPECT_EQ(at, expected[step % expected.size()]) << "step " << step;
    }
}

} // namespace cardwin32test
