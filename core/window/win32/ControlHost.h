#pragma once
// What a control needs of the window it lives in: the window's handle, its
// table, its DPI and fonts, the silver brush, and a place in its list of
// controls. MainWindow offers it; the controls know the window by this alone,
// so that the window and its controls do not depend on each other.

#include "core/window/WindowTable.h"
#include "core/window/win32/WindowFonts.h"

#include <windows.h>

namespace cardwin32 {

class ChildControl;

class ControlHost {
public:
    virtual HWND handle() const = 0;
    virtual const card::WindowTable& table() const = 0;
    virtual UINT dpi() const = 0;
    virtual const WindowFonts& fonts() const = 0;
    virtual HBRUSH silverBrush() const = 0;

    // Controls join when made and leave when destroyed.
    virtual void adopt(ChildControl& control) = 0;
    virtual void release(ChildControl& control) = 0;

protected:
    ~ControlHost() = default;
};

} // namespace cardwin32
