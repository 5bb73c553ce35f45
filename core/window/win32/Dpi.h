#pragma once
// Dots per inch for laying out the windows: the tables are laid out for 96, and
// every place, size and font is scaled by the DPI of the monitor the window is
// on (the programs are per-monitor aware through their manifest), so that at
// 150 % and 200 % the windows are drawn sharp in the same proportions.
//
// The per-monitor functions came with Windows 10 1607; they are looked up at
// run time, and without them the system's DPI is used.

#include <windows.h>

namespace cardwin32 {

inline constexpr UINT kLayoutDpi = 96;

// The DPI of the window's monitor, or the system's.
UINT dpiOfWindow(HWND window);
UINT systemDpi();

inline int scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kLayoutDpi)); }

// The outer rectangle of a window of these styles around `client`, at `dpi`.
RECT frameAround(RECT client, DWORD style, DWORD exStyle, UINT dpi);

// Makes the calling process per-monitor (v2) aware, as the programs' manifest
// does; for test programs, which have no manifest. False where the system
// cannot.
bool makeProcessPerMonitorAware();

} // namespace cardwin32
