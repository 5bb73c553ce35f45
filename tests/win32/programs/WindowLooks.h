#pragma once
// Checks of a screen grab for what the user sees of the windows: the window's
// own background wherever no control lies, text drawn in a label, the fill of
// a progress bar.

#include "tests/win32/programs/DrivenWindow.h"
#include "tests/win32/programs/ScreenGrab.h"

#include <string>
#include <string_view>

namespace cardtest {

// How many points of a grid over the client area, away from every visible
// control, show another colour than the window's background.
int backgroundMismatches(const ScreenGrab& grab, const DrivenWindow& window);

// The drive field's text area on the screen: inside its border, left of its
// drop-down button.
RECT driveFieldTextArea(const DrivenWindow& window);

// How many pixels in the control's rectangle differ from the window's background.
int pixelsOffBackground(const ScreenGrab& grab, const DrivenWindow& window, std::string_view control);

// Where the bar's fill ends along its middle row, as a share of the bar's
// inside (0 to 1); the fill is the colour at the inside's left end, and
// an empty bar, one colour throughout, has none.
double barFillShare(const ScreenGrab& grab, HWND bar);

// How far the text drawn in a label differs from `text` drawn there in the
// table's large bold font: the share of pixels, among those that either
// drawing inks, that only one of them inks (0: the same text, as drawn).
double labelTextDifference(const ScreenGrab& grab, HWND label, const std::wstring& text);

} // namespace cardtest
