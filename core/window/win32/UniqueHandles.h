#pragma once
// Owners of the Win32 handles the windows make: GDI objects (fonts, brushes)
// are deleted, a window destroyed, a device context released, whichever way
// the owner goes.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace cardwin32 {

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;

struct WindowDestroyer {
    void operator()(HWND window) const {
        if (IsWindow(window)) DestroyWindow(window);
    }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct IconDestroyer {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// A window's device context for measuring or drawing, released at the end of
// the scope, with the font selected into it for that time.
class WindowDc {
public:
    explicit WindowDc(HWND window, HFONT font = nullptr) : window_(window), dc_(GetDC(window)) {
        if (font) previousFont_ = SelectObject(dc_, font);
    }
    ~WindowDc() {
        if (previousFont_) SelectObject(dc_, previousFont_);
        ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ previousFont_ = nullptr;
};

// A font selected into a device context for the scope.
class SelectedFont {
public:
    SelectedFont(HDC dc, HFONT font) : dc_(dc), previous_(SelectObject(dc, font)) {}
    ~SelectedFont() { SelectObject(dc_, previous_); }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

} // namespace cardwin32
