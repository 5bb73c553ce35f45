/*
 * Registers the panel's window class once per module and creates the panel as a child control that
 * clips its children. It stores its own pointer in the window's user data so that the class
 * procedure can reach it. The panel paints itself: a silver fill, a raised inner edge, and the
 * caption centred on one line in the font chosen at the last layout. The progress bar is a
 * common-controls child created inside the given parent handle, starting at position 0 of a 0 to
 * 100 range.
 */
#include "core/window/win32/Panel.h"

#include "core/window/win32/Application.h"
#include "core/window/win32/ControlHost.h"
#include "core/window/win32/WideText.h"

#include <commctrl.h>

#include <stdexcept>

namespace cardwin32 {
namespace {

constexpr wchar_t kPanelClass[] = L"CardPanel";

// When GetClassInfoExW already finds the class, it is reused, so a second panel does not register
// it again; a failed registration throws.
const wchar_t* registeredPanelClass(WNDPROC procedure) {
    WNDCLASSEXW panelClass{};
    panelClass.cbSize = sizeof panelClass;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kPanelClass, &panelClass)) return kPanelClass;
    panelClass.lpfnWndProc = procedure;
    panelClass.hInstance = GetModuleHandleW(nullptr);
    panelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    panelClass.lpszClassName = kPanelClass;
    if (!RegisterClassExW(&panelClass)) throw std::runtime_error("the panel's class could not be registered");
    return kPanelClass;
}

} // namespace

Panel::Panel(ControlHost& window, const card::Control& row)
    : ChildControl(window, row, registeredPanelClass(&Panel::procedure), WS_CLIPCHILDREN) {
    // Messages sent while the base constructor creates the window find no pointer yet, so the
    // procedure passes them to DefWindowProcW.
    SetWindowLongPtrW(handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    placeAtWindowDpi();
}

// Clearing the pointer sends any later message to the default procedure rather than to a destroyed
// object.
Panel::~Panel() { SetWindowLongPtrW(handle(), GWLP_USERDATA, 0); }

void Panel::setVisible(bool visible) { ShowWindow(handle(), visible ? SW_SHOWNA : SW_HIDE); }

bool Panel::isVisible() const { return IsWindowVisible(handle()) != FALSE; }

void Panel::layOut(UINT dpi, const WindowFonts& fonts) {
    font_ = fonts.of(row().font);
    ChildControl::layOut(dpi, fonts);
    InvalidateRect(handle(), nullptr, TRUE);
}

void Panel::paint() {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(handle(), &paint);
    RECT area{};
    GetClientRect(handle(), &area);
    FillRect(dc, &area, window_.silverBrush());
    DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
    const std::wstring caption = wideFromUtf8(row().text);
    {
        // The inner scope puts the previous font back into the DC before EndPaint releases it.
        const SelectedFont font(dc, font_);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &area,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    EndPaint(handle(), &paint);
}

LRESULT CALLBACK Panel::procedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Panel*>(GetWindowLongPtrW(panel, GWLP_USERDATA));
    if (self && message == WM_PAINT) {
        runHandler([&] { self->paint(); });
        return 0;
    }
    if (self && message == WM_ERASEBKGND) return TRUE; // the paint fills it all
    if (self && message == WM_GETFONT) return reinterpret_cast<LRESULT>(self->font_);
    return DefWindowProcW(panel, message, wParam, lParam);
}

ProgressBar::ProgressBar(ControlHost& window, const card::Control& row, HWND panel)
    : ChildControl(window, row, PROGRESS_CLASSW, WS_VISIBLE | PBS_SMOOTH, 0, panel) {
    SendMessageW(handle(), PBM_SETRANGE32, 0, 100);
    SendMessageW(handle(), PBM_SETPOS, 0, 0);
    placeAtWindowDpi();
}

void ProgressBar::setPosition(int position) { SendMessageW(handle(), PBM_SETPOS, static_cast<WPARAM>(position), 0); }

int ProgressBar::position() const { return static_cast<int>(SendMessageW(handle(), PBM_GETPOS, 0, 0)); }

} // namespace cardwin32
