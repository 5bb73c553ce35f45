#pragma once
// What the screen shows of a window, copied from the screen itself (BitBlt
// from the screen's device context), so that it holds what the user sees:
// what the program drew and the system put on screen, with whatever covers it.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace cardtest {

class ScreenGrab {
public:
    // The screen's pixels under the window's whole rectangle, frame included.
    static ScreenGrab ofWindow(HWND window);

    // The colour at a point given in screen coordinates, inside the grab.
    COLORREF at(POINT screen) const;
    // How many pixels in a screen rectangle (clipped to the grab) have that colour,
    // and how many there are in all.
    int count(const RECT& screen, COLORREF colour) const;
    int area(const RECT& screen) const;
    // The share of the rectangle's pixels that have the colour, 0 to 1.
    double share(const RECT& screen, COLORREF colour) const;

    // A 24-bit BMP file of the grab, for people to look at.
    void saveBitmap(const std::filesystem::path& file) const;

private:
    RECT clipped(const RECT& screen) const;

    RECT rect_{};
    std::vector<std::uint32_t> pixels_; // top-down rows, 0x00RRGGBB
};

// A control's rectangle on the screen.
RECT screenRectOf(HWND control);
// The rectangle shrunk by `margin` pixels on every side.
RECT inset(RECT rect, int margin);

} // namespace cardtest
