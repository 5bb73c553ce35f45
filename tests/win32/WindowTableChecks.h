#pragma once
// The checks that hold a Win32 window to its table, at the window's DPI: the
// frame (title, styles, client size, place), and each control's class,
// control ID, place and size within its parent's client area, text and font,
// and the tab order, read back through the real windows.

#include "core/window/WindowTable.h"

#include <windows.h>

namespace cardwin32test {

// At `dpi`, or at the window's DPI when 0.
void expectFrameHoldsToTable(HWND form, const card::WindowTable& table, UINT dpi = 0);
void expectControlsHoldToTable(HWND form, const card::WindowTable& table, UINT dpi = 0);
void expectTabOrderOfTable(HWND form, const card::WindowTable& table);

} // namespace cardwin32test
