#include "core/window/win32/MainWindow.h"

#include "core/window/win32/Application.h"
#include "core/window/win32/ChildControl.h"
#include "core/window/win32/Dpi.h"
#include "core/window/win32/WideText.h"

#include <algorithm>
#include <stdexcept>

namespace cardwin32 {
namespace {

constexpr wchar_t kWindowClass[] = L"CardMainWindow";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// Not yet in every SDK's headers.
constexpr UINT kDpiChanged = 0x02E0;
// While a transfer runs no message loop does; looking at the queue this often
// tells Windows the window still responds (it would otherwise draw a ghost
// over it), and leaves the user's input waiting there.
constexpr ULONGLONG kQueueLookMilliseconds = 250;

void registerWindowClass(WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClass, &windowClass)) return;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNSHADOW + 1));
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) throw std::runtime_error("the main window's class could not be registered");
}

HICON programIcon(int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                         size, size, LR_DEFAULTCOLOR));
}

RECT frameAtDpi(const card::WindowTable& table, int left, int top, UINT dpi) {
    const RECT client{0, 0, scaled(table.clientWidth, dpi), scaled(table.clientHeight, dpi)};
    RECT frame = frameAround(client, kStyle, kExStyle, dpi);
    OffsetRect(&frame, left - frame.left, top - frame.top);
    return frame;
}

} // namespace

MainWindow::MainWindow(const card::WindowTable& table)
    : table_(table), dpi_(systemDpi()), fonts_(std::make_unique<WindowFonts>(dpi_)),
      silver_(CreateSolidBrush(RGB(card::kSilver.red, card::kSilver.green, card::kSilver.blue))) {
    registerWindowClass(&MainWindow::procedure);
    const RECT frame = frameAtDpi(table, scaled(table.left, dpi_), scaled(table.top, dpi_), dpi_);
    window_.reset(CreateWindowExW(kExStyle, kWindowClass, wideFromUtf8(table.title).c_str(), kStyle, frame.left,
                                  frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
    if (!window_) throw std::runtime_error("the main window could not be created");
    // Until here the window's messages went to the default procedure.
    SetWindowLongPtrW(handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    fitClientTo(scaled(table.clientWidth, dpi_), scaled(table.clientHeight, dpi_));

    bigIcon_.reset(programIcon(GetSystemMetrics(SM_CXICON)));
    smallIcon_.reset(programIcon(GetSystemMetrics(SM_CXSMICON)));
    if (bigIcon_) SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    if (smallIcon_) SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));

    // On a monitor of another DPI than the system's, the window is made again
    // at its own.
    const UINT ownDpi = dpiOfWindow(handle());
    if (ownDpi != dpi_) changeDpi(ownDpi, frameAtDpi(table, frame.left, frame.top, ownDpi));
}

MainWindow::~MainWindow() {
    // What Win32 still sends while the window goes is no longer this object's.
    SetWindowLongPtrW(handle(), GWLP_USERDATA, 0);
}

void MainWindow::adopt(ChildControl& control) { controls_.push_back(&control); }

void MainWindow::release(ChildControl& control) { std::erase(controls_, &control); }

ChildControl* MainWindow::controlOf(HWND window) const {
    for (HWND at = window; at && at != handle(); at = GetParent(at)) {
        for (ChildControl* control : controls_) {
            if (control->handle() == at) return control;
        }
    }
    return nullptr;
}

ChildControl* MainWindow::controlWithId(int id) const {
    for (ChildControl* control : controls_) {
        if (GetDlgCtrlID(control->handle()) == id) return control;
    }
    return nullptr;
}

void MainWindow::applyTabOrder() {
    HWND previous = HWND_TOP;
    for (const std::string_view name : table_.tabOrder()) {
        const HWND control = GetDlgItem(handle(), table_.controlId(name));
        if (!control) continue;
        SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = control;
    }
    // Labels lie under every other control: one that its trailing blanks
    // widen into the drive field is covered by the field, not drawn over it.
    for (const card::Control& control : table_.controls) {
        if (control.kind != card::ControlKind::Label) continue;
        SetWindowPos(GetDlgItem(handle(), table_.controlId(control.name)), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    screenReaderNames_ = std::make_unique<ScreenReaderNames>(handle(), table_);
}

void MainWindow::show() {
    ShowWindow(handle(), SW_SHOWNORMAL);
    UpdateWindow(handle());
}

void MainWindow::repaintNow() {
    RedrawWindow(handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    keepResponding();
}

void MainWindow::repaintPending() {
    RedrawWindow(handle(), nullptr, nullptr, RDW_ALLCHILDREN | RDW_UPDATENOW);
    keepResponding();
}

void MainWindow::keepResponding() {
    const ULONGLONG now = GetTickCount64();
    if (now - lastLookAtQueue_ < kQueueLookMilliseconds) return;
    lastLookAtQueue_ = now;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

void MainWindow::layOutControls() {
    for (ChildControl* control : controls_) control->layOut(dpi_, *fonts_);
}

void MainWindow::changeDpi(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    fonts_ = std::make_unique<WindowFonts>(dpi);
    // The frame keeps the client area at the table's size at the new DPI,
    // where Windows suggests putting it.
    const RECT frame = frameAtDpi(table_, suggested.left, suggested.top, dpi);
    SetWindowPos(handle(), nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    fitClientTo(scaled(table_.clientWidth, dpi), scaled(table_.clientHeight, dpi));
    layOutControls();
    InvalidateRect(handle(), nullptr, TRUE);
}

// Where the frame drawn around the client area is not the one worked out for
// the DPI (a system that scales the frame later, or not at all), the client
// area is measured and the frame corrected by the difference.
void MainWindow::fitClientTo(int width, int height) {
    RECT client{};
    GetClientRect(handle(), &client);
    if (client.right == width && client.bottom == height) return;
    RECT frame{};
    GetWindowRect(handle(), &frame);
    SetWindowPos(handle(), nullptr, 0, 0, frame.right - frame.left + width - client.right,
                 frame.bottom - frame.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::pressFocusedButton() {
    const HWND focus = GetFocus();
    ChildControl* control = controlOf(focus);
    if (control && control->pressesOnEnter()) control->press();
}

LRESULT MainWindow::colour(UINT message, HDC dc, HWND from) {
    if (ChildControl* control = controlOf(from)) {
        if (const HBRUSH brush = control->colour(from, dc)) return reinterpret_cast<LRESULT>(brush);
    }
    if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
        // Labels and the corners around buttons show the window's colour.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNSHADOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNSHADOW));
    }
    return DefWindowProcW(handle(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(from));
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // IsDialogMessage turns Enter into IDOK (no control has that ID):
            // the focused button takes it.
            pressFocusedButton();
            return 0;
        }
        if (lParam == 0) break; // menus and accelerators: the window has none
        if (ChildControl* control = controlOf(reinterpret_cast<HWND>(lParam))) control->command(HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return colour(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_MEASUREITEM: {
        auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (ChildControl* control = controlWithId(static_cast<int>(item.CtlID))) control->measureItem(item);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (ChildControl* control = controlOf(item.hwndItem)) control->drawItem(item);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        LRESULT result = 0;
        for (ChildControl* control : controls_) {
            if (control->notify(header, result)) return result;
        }
        return 0;
    }
    case kDpiChanged:
        changeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        DestroyWindow(handle());
        return 0;
    case WM_DESTROY:
        // Wakes the message loop, which ends with the window.
        PostMessageW(nullptr, WM_NULL, 0, 0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle(), message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    // No exception may pass through Win32's own code.
    if (runHandler([&] { result = self->handleMessage(message, wParam, lParam); })) return result;
    return 0;
}

} // namespace cardwin32
