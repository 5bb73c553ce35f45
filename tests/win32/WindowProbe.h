#pragma once
// What the Win32 window tests read back through the real controls: places
// relative to a parent's client area, texts, fonts, colours on screen, and
// the messages that the windows' own loop would have handled.

#include <windows.h>

#include <functional>
#include <string>

namespace cardwin32test {

// The window's rectangle in its parent's client coordinates (a top-level
// window's: the screen's).
RECT placeInParent(HWND window);
SIZE clientSize(HWND window);
std::wstring windowText(HWND window);
std::wstring className(HWND window);
LOGFONTW fontOf(HWND window);
// The face of a font as the system chose it.
std::wstring realisedFace(HFONT font);

// The text's one-line width and height in the font, with "&" taken as a
// static control takes it.
SIZE textExtent(HWND window, HFONT font, const std::wstring& text);

// Handles whatever is waiting in the thread's queue, as the message loop
// would (dialog keys included for `dialogWindow`).
void pumpMessages(HWND dialogWindow = nullptr);

// The colour on screen at a point of the window's client area.
COLORREF pixelAt(HWND window, POINT client);

// A key typed into `target` as the message loop delivers it: WM_KEYDOWN
// through IsDialogMessage of `dialogWindow`, then the WM_CHAR it makes.
void pressKey(HWND dialogWindow, HWND target, UINT virtualKey);
void typeCharacter(HWND target, wchar_t character);

// Puts text on the clipboard as Unicode text.
void putOnClipboard(HWND owner, const std::wstring& text);

// Runs `answer` on a helper thread with the first top-level window of this
// process whose class is `windowClass` once it shows, then closes it with
// IDCANCEL, while `modal` runs here.
void answerModal(const wchar_t* windowClass, const std::function<void(HWND)>& answer, const std::function<void()>& modal);

} // namespace cardwin32test
