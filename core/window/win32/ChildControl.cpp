/*
 * Creates a control's window from its table row, enters it in the host's list of controls, and
 * takes it out again on destruction. Placement scales the row's 96-DPI place to the window's DPI
 * and, where the row names a font, sets that font.
 */
#include "core/window/win32/ChildControl.h"

#include "core/window/win32/ControlHost.h"
#include "core/window/win32/Dpi.h"
#include "core/window/win32/WideText.h"

#include <stdexcept>
#include <string>

namespace cardwin32 {

ChildControl::ChildControl(ControlHost& window, const card::Control& row, const wchar_t* windowClass, DWORD style,
                           DWORD exStyle, HWND parent)
    : window_(window), row_(row) {
    const int id = window.table().controlId(row.name);
    // The control is created with zero size; its real place comes from layOut, which each derived
    // constructor reaches through placeAtWindowDpi. The control ID travels in the HMENU argument,
    // as Win32 does for child windows.
    handle_ = CreateWindowExW(exStyle, windowClass, wideFromUtf8(row.text).c_str(), WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                              parent ? parent : window.handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
    if (!handle_) throw std::runtime_error("the control " + std::string(row.name) + " could not be created");
    // Adopted only once the handle exists: a throw above skips both adopt and the destructor's
    // release.
    window.adopt(*this);
}

ChildControl::~ChildControl() { window_.release(*this); }

void ChildControl::placeAtWindowDpi() { layOut(window_.dpi(), window_.fonts()); }

// Each value goes through MulDiv, which rounds: at 144 DPI a left of 10 becomes 15 and a width of
// 75 becomes 113 (112.5 rounded).
RECT ChildControl::scaledPlace(UINT dpi) const {
    const int left = scaled(row_.place.left, dpi);
    const int top = scaled(row_.place.top, dpi);
    return {left, top, left + scaled(row_.place.width, dpi), top + scaled(row_.place.height, dpi)};
}

void ChildControl::layOut(UINT dpi, const WindowFonts& fonts) {
    const RECT place = scaledPlace(dpi);
    SetWindowPos(handle_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A row whose font is None keeps whatever font the control already has.
    if (row_.font != card::ControlFont::None) SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.of(row_.font)), TRUE);
}

} // namespace cardwin32
