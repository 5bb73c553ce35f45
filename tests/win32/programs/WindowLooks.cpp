/*
 * Compares a ScreenGrab with what the window ought to show, taking buttonShadow as the window's
 * background everywhere. backgroundMismatches samples a grid of client points that no visible
 * control covers; pixelsOffBackground and barFillShare look inside one control's screen rectangle;
 * labelTextDifference draws the expected text off-screen through inkOfText in the table's large
 * bold font and compares the two ink masks pixel by pixel. Control positions are read at call
 * time, so the grab must show the window where it is now.
 */
#include "tests/win32/programs/WindowLooks.h"

#include "core/window/WindowTable.h"

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace cardtest {

int backgroundMismatches(const ScreenGrab& grab, const DrivenWindow& window) {
    const HWND main = window.handle();
    RECT client{};
    ::GetClientRect(main, &client);
    const COLORREF background = buttonShadow();
    int mismatches = 0;
    // Steps of 5 pixels, one pixel in from each edge: a 665×168 client area gives 133 × 34 sampled
    // points.
    for (LONG y = 1; y < client.bottom - 1; y += 5) {
        for (LONG x = 1; x < client.right - 1; x += 5) {
            POINT point{x, y};
            // The main window itself comes back only where no visible child covers the point, so
            // points on controls are skipped; the lookup takes client coordinates, hence the
            // conversion to the screen afterwards.
            if (::ChildWindowFromPointEx(main, point, CWP_SKIPINVISIBLE) != main) continue;
            ::ClientToScreen(main, &point);
            mismatches += grab.at(point) != background;
        }
    }
    return mismatches;
}

RECT driveFieldTextArea(const DrivenWindow& window) {
    // Three pixels in from each side clear the border; the width of a vertical scrollbar is taken
    // off the right as the drop-down button's.
    RECT area = inset(screenRectOf(window.control("cbDrive")), 3);
    area.right -= ::GetSystemMetrics(SM_CXVSCROLL);
    return area;
}

int pixelsOffBackground(const ScreenGrab& grab, const DrivenWindow& window, std::string_view control) {
    const RECT rect = screenRectOf(window.control(control));
    return grab.area(rect) - grab.count(rect, buttonShadow());
}

double barFillShare(const ScreenGrab& grab, HWND bar) {
    // The bar's border is a pixel or two wide in every style.
    const RECT inside = inset(screenRectOf(bar), 2);
    const LONG row = (inside.top + inside.bottom) / 2;
    // The fill colour is read at the inside's left end; the scan then runs right while that colour
    // holds, so a 100-pixel inside filled for 40 pixels gives 0.4.
    const COLORREF fill = grab.at({inside.left, row});
    // An empty bar is one colour from end to end.
    if (fill == grab.at({inside.right - 1, row})) return 0.0;
    LONG end = inside.left;
    while (end < inside.right && grab.at({end, row}) == fill) ++end;
    return static_cast<double>(end - inside.left) / static_cast<double>(inside.right - inside.left);
}

namespace {

struct DcDeleter {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct ObjectDeleter {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
using OwnedDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;
using OwnedObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, ObjectDeleter>;

// The large bold font as the window table gives it: the family, bold, the
// characters 16 pixels high.
OwnedObject largeBoldFont() {
    LOGFONTW font{};
    // A negative height asks for the characters, not the whole cell, to be that many pixels high.
    font.lfHeight = -card::kLargeBoldFontPixels;
    font.lfWeight = FW_BOLD;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    const std::string_view family = card::kWindowFontFamily;
    // Copies the family one character at a time, leaving room for the terminating zero in
    // lfFaceName; a longer family is cut short.
    for (std::size_t i = 0; i < family.size() && i + 1 < LF_FACESIZE; ++i) font.lfFaceName[i] = family[i];
    return OwnedObject(::CreateFontIndirectW(&font));
}

// `text` drawn at the top left of a width × height area of the window's
// background, as a label draws it; true where ink is.
std::vector<bool> inkOfText(const std::wstring& text, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so index y * width + x is row y from the top,
    // as labelTextDifference reads it.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const OwnedDc dc(::CreateCompatibleDC(nullptr));
    const OwnedObject bitmap(::CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const OwnedObject font = largeBoldFont();
    if (!dc || !bitmap || !font) throw std::runtime_error("no device context to draw the text in");
    const HGDIOBJ oldBitmap = ::SelectObject(dc.get(), bitmap.get());
    const HGDIOBJ oldFont = ::SelectObject(dc.get(), font.get());
    RECT area{0, 0, width, height};
    const OwnedObject background(::CreateSolidBrush(buttonShadow()));
    ::FillRect(dc.get(), &area, static_cast<HBRUSH>(background.get()));
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_SINGLELINE | DT_NOCLIP);
    ::GdiFlush();
    // GdiFlush above makes the batched drawing reach the bits before they are read.
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<bool> ink(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const COLORREF shadow = buttonShadow();
    // A 32-bit DIB pixel holds red in bits 16 to 23 and blue in bits 0 to 7, the reverse of a
    // COLORREF, so the background is repacked and the top byte is masked off; every pixel that is
    // not exactly the background, smoothed edges included, counts as ink.
    const std::uint32_t backgroundPixel = (GetRValue(shadow) << 16) | (GetGValue(shadow) << 8) | GetBValue(shadow);
    for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = (pixels[i] & 0x00FFFFFF) != backgroundPixel;
    ::SelectObject(dc.get(), oldFont);
    ::SelectObject(dc.get(), oldBitmap);
    return ink;
}

} // namespace

double labelTextDifference(const ScreenGrab& grab, HWND label, const std::wstring& text) {
    const RECT rect = screenRectOf(label);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const std::vector<bool> expected = inkOfText(text, width, height);
    const COLORREF background = buttonShadow();
    int inked = 0;
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool shown = grab.at({rect.left + x, rect.top + y}) != background;
            const bool wanted = expected[static_cast<std::size_t>(y * width + x)];
            inked += shown || wanted;
            differing += shown != wanted;
        }
    }
    // The divisor is the pixels either drawing inks: 1000 of them with 15 differing give 0.015;
    // when neither inks anything the result is 0.
    return inked == 0 ? 0.0 : static_cast<double>(differing) / inked;
}

} // namespace cardtest
