/*
 * Copies the screen's pixels under a window into top-down 0x00RRGGBB values and answers colour
 * questions about rectangles in screen coordinates. ofWindow draws the screen into a 32-bit DIB
 * section and copies its bits out; count, area and share clip a rectangle to the grab first, and
 * saveBitmap writes the pixels as a 24-bit BMP.
 */
#include "tests/win32/programs/ScreenGrab.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace cardtest {
namespace {

// Each DC goes back the way it was got: ReleaseDC for the GetDC screen DC, DeleteDC for the
// compatible memory DC.
struct ScreenDcReleaser {
    void operator()(HDC dc) const { ::ReleaseDC(nullptr, dc); }
};
struct MemoryDcDeleter {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
using ScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcReleaser>;
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

// Puts the bitmap into the DC for the scope's length and takes it out again,
// so that it can be deleted.
class Selection {
public:
    // The previous object is put back on scope exit, so the bitmap is no longer selected when
    // OwnedBitmap deletes it.
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~Selection() { ::SelectObject(dc_, previous_); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// The DIB holds blue in the low byte and COLORREF holds red there: 0x00FF8000 becomes RGB(0xFF,
// 0x80, 0x00), which is 0x000080FF.
COLORREF colourOfPixel(std::uint32_t pixel) {
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

template <typename T>
void put(std::ofstream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

ScreenGrab ScreenGrab::ofWindow(HWND window) {
    ScreenGrab grab;
    ::GetWindowRect(window, &grab.rect_);
    const int width = grab.rect_.right - grab.rect_.left;
    const int height = grab.rect_.bottom - grab.rect_.top;
    if (width <= 0 || height <= 0) throw std::runtime_error("the window has no area to grab");

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row, the order pixels_ keeps; at 32 bits a pixel, rows
    // need no padding.
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    const ScreenDc screen(::GetDC(nullptr));
    const MemoryDc memory(::CreateCompatibleDC(screen.get()));
    void* bits = nullptr;
    const OwnedBitmap bitmap(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!screen || !memory || !bitmap) throw std::runtime_error("no device contexts for a screen grab");
    {
        const Selection selected(memory.get(), bitmap.get());
        if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), grab.rect_.left, grab.rect_.top, SRCCOPY)) {
            throw std::runtime_error("BitBlt from the screen failed");
        }
        ::GdiFlush();
    }
    // GdiFlush above makes the BitBlt finish before the bits are read; they belong to the bitmap,
    // so they are copied out while it still exists.
    const auto* first = static_cast<const std::uint32_t*>(bits);
    grab.pixels_.assign(first, first + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The fourth byte carries no colour, so it is cleared to keep equality against a COLORREF from
    // depending on it.
    for (auto& pixel : grab.pixels_) pixel &= 0x00FFFFFF;
    return grab;
}

RECT ScreenGrab::clipped(const RECT& screen) const {
    RECT result{};
    ::IntersectRect(&result, &screen, &rect_);
    return result;
}

COLORREF ScreenGrab::at(POINT screen) const {
    if (!::PtInRect(&rect_, screen)) throw std::out_of_range("the point lies outside the grab");
    const int width = rect_.right - rect_.left;
    // PtInRect leaves out the right and bottom edges. With the grab at left 100, top 50 and 200
    // wide, point (110, 52) reads index 2 * 200 + 10 = 410.
    return colourOfPixel(pixels_[static_cast<std::size_t>((screen.y - rect_.top) * width + (screen.x - rect_.left))]);
}

int ScreenGrab::count(const RECT& screen, COLORREF colour) const {
    const RECT r = clipped(screen);
    int matching = 0;
    for (LONG y = r.top; y < r.bottom; ++y) {
        for (LONG x = r.left; x < r.right; ++x) matching += at({x, y}) == colour;
    }
    return matching;
}

int ScreenGrab::area(const RECT& screen) const {
    const RECT r = clipped(screen);
    return std::max(0L, r.right - r.left) * std::max(0L, r.bottom - r.top);
}

double ScreenGrab::share(const RECT& screen, COLORREF colour) const {
    const int pixels = area(screen);
    return pixels == 0 ? 0.0 : static_cast<double>(count(screen, colour)) / pixels;
}

void ScreenGrab::saveBitmap(const std::filesystem::path& file) const {
    const int width = rect_.right - rect_.left;
    const int height = rect_.bottom - rect_.top;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
    // 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    const DWORD imageBytes = static_cast<DWORD>(rowBytes) * static_cast<DWORD>(height);
    const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = 0x4D42; // "BM"
    fileHeader.bfSize = headers + imageBytes;
    fileHeader.bfOffBits = headers;
    BITMAPINFOHEADER infoHeader{};
    infoHeader.biSize = sizeof infoHeader;
    infoHeader.biWidth = width;
    infoHeader.biHeight = height; // bottom-up, as viewers expect
    infoHeader.biPlanes = 1;
    infoHeader.biBitCount = 24;
    infoHeader.biCompression = BI_RGB;
    infoHeader.biSizeImage = imageBytes;
    put(out, fileHeader);
    put(out, infoHeader);
    std::vector<char> row(static_cast<std::size_t>(rowBytes), 0);
    // A positive height in the header means the file's first row is the bottom one, so rows are
    // written from the last up, each pixel as blue, green, red.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels_[static_cast<std::size_t>(y * width + x)];
            row[static_cast<std::size_t>(x * 3)] = static_cast<char>(pixel & 0xFF);
            row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<char>((pixel >> 8) & 0xFF);
            row[static_cast<std::size_t>(x * 3 + 2)] = static_cast<char>((pixel >> 16) & 0xFF);
        }
        out.write(row.data(), rowBytes);
    }
    // One check of the stream at the end also covers a file that could not be opened.
    if (!out) throw std::runtime_error("the grab could not be saved");
}

RECT screenRectOf(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    return rect;
}

RECT inset(RECT rect, int margin) {
    ::InflateRect(&rect, -margin, -margin);
    return rect;
}

} // namespace cardtest
