#pragma once
// Input as a user gives it: mouse clicks and keys through SendInput, which go
// where the system sends real input (the window under the pointer, the
// focused control of the active window), not messages posted to a chosen
// window.

#include <windows.h>

#include <functional>
#include <string_view>

namespace cardtest {

// Screen coordinates of a control's centre, or of a point in its client area.
POINT centreOf(HWND control);
POINT clientPointOnScreen(HWND window, int x, int y);

// Moves the pointer there and clicks the left button. Throws when another
// window than `expected` (or one of its children) lies under the point: the
// click would not reach what the test means to click.
void clickAt(POINT screen, HWND expected);
void click(HWND control);
// Clicks until `done` holds, as a user clicks again when a click did not
// take: under a busy X server a click now and then never reaches the window.
// How many clicks it took; 0 when five did not do it.
int clickUntil(POINT screen, HWND expected, const std::function<bool()>& done);
int clickUntil(HWND control, const std::function<bool()>& done);

// One key pressed and let go, with Shift or Ctrl held when asked.
void pressKey(WORD virtualKey, bool shift = false, bool control = false);

// Each character as the key that types it on the current layout, or as a
// Unicode character where no key does (VK_PACKET).
void typeText(std::wstring_view text);

// The control that has the keyboard focus in the thread of `window`.
HWND focusedControlOf(HWND window);

} // namespace cardtest
