#pragma once
// A control of a main window, made from its row of the window's table: it is
// created as the window's child with the row's control ID, placed at the row's
// place scaled to the window's DPI, and told of the notifications, colour and
// drawing requests that Win32 sends to the window about it.
//
// Each kind of control derives from it; the window's class holds the controls
// as value members behind its MainWindow, so they go before the window does.

#include "core/window/WindowTable.h"
#include "core/window/win32/WindowFonts.h"

#include <windows.h>

namespace cardwin32 {

class ControlHost;

class ChildControl {
public:
    virtual ~ChildControl();
    ChildControl(const ChildControl&) = delete;
    ChildControl& operator=(const ChildControl&) = delete;

    HWND handle() const { return handle_; }
    const card::Control& row() const { return row_; }

    // Places, sizes and sets the font for the window's DPI.
    virtual void layOut(UINT dpi, const WindowFonts& fonts);
    // A notification code of WM_COMMAND from the control.
    virtual void command(WORD /*code*/) {}
    // WM_CTLCOLOR* from `from` (the control or a window inside it): a brush
    // when this control colours it, else null.
    virtual HBRUSH colour(HWND /*from*/, HDC /*dc*/) { return nullptr; }
    virtual void measureItem(MEASUREITEMSTRUCT& /*item*/) {}
    virtual void drawItem(const DRAWITEMSTRUCT& /*item*/) {}
    // WM_NOTIFY: true when the notification was this control's, with the
    // answer in `result`.
    virtual bool notify(const NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
    // Whether Enter, when IsDialogMessage turns it into IDOK, presses it.
    virtual bool pressesOnEnter() const { return false; }
    virtual void press() {}

protected:
    // Creates the control's window, a child of `parent` (the main window when
    // null), with the row's text and control ID.
    ChildControl(ControlHost& window, const card::Control& row, const wchar_t* windowClass, DWORD style,
                 DWORD exStyle = 0, HWND parent = nullptr);

    // Lays the control out at the window's DPI: the last step of a derived
    // control's constructor.
    void placeAtWindowDpi();

    // The row's place at `dpi`, in the parent's client coordinates.
    RECT scaledPlace(UINT dpi) const;

    ControlHost& window_;

private:
    const card::Control& row_;
    HWND handle_ = nullptr;
};

} // namespace cardwin32
