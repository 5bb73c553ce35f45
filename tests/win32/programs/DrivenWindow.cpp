/*
 * Drives a program's main window from a test. Controls are found by the table's IDs at any depth,
 * and the focus is mapped back to a control name. Clicks on the background, the drive field,
 * buttons and the close box are repeated until a condition shows they took. A missing control or
 * an outcome that never came throws std::runtime_error. The table is held by reference and must
 * outlive the DrivenWindow.
 */
#include "tests/win32/programs/DrivenWindow.h"

#include "tests/win32/programs/ProgramDialogs.h"
#include "tests/win32/programs/RunningProgram.h"
#include "tests/win32/programs/UserInput.h"
#include "tests/win32/programs/Waiting.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace cardtest {
namespace {

// EnumChildWindows walks every descendant, not only direct children. The callback returns FALSE at
// the first matching ID, so when an ID repeats, the first one in enumeration order wins. The
// search state travels through the LPARAM because the callback cannot capture.
HWND descendantWithId(HWND parent, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (::GetDlgCtrlID(child) != s.id) return TRUE;
            s.found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A null window is within nothing.
bool isWithin(HWND window, HWND ancestor) { return window && (window == ancestor || ::IsChild(ancestor, window)); }

} // namespace

HWND DrivenWindow::control(std::string_view name) const {
    const HWND found = descendantWithId(window_, table_.controlId(name));
    if (!found) throw std::runtime_error("the window has no control " + std::string(name));
    return found;
}

std::wstring DrivenWindow::text(std::string_view name) const {
    // An edit keeps its text to itself; everything else's is the system's.
    if (table_.control(name).kind == card::ControlKind::DriveField) return windowText(control(name));
    return storedWindowText(control(name));
}

bool DrivenWindow::visible(std::string_view name) const { return ::IsWindowVisible(control(name)) != FALSE; }

// The focus may rest inside a control, as in the drive field's edit part, so each control is
// tested as an ancestor of the focus. The first control in table order that contains it wins, so a
// container listed before its children would be named instead of them. The result is empty when
// the focus is null or lies elsewhere.
std::string_view DrivenWindow::focusedControl() const {
    const HWND focus = focusedControlOf(window_);
    for (const card::Control& c : table_.controls) {
        const HWND candidate = descendantWithId(window_, table_.controlId(c.name));
        if (candidate && isWithin(focus, candidate)) return c.name;
    }
    return {};
}

void DrivenWindow::activate() const {
    RECT client{};
    ::GetClientRect(window_, &client);
    // The bottom left corner holds no control in either window.
    const POINT corner = clientPointOnScreen(window_, 3, client.bottom - 3);
    // The click point is 3 pixels in from the left and bottom edges; with a client area 200 high,
    // that is client point (3, 197), turned into screen coordinates.
    if (!clickUntil(corner, window_, [&] { return ::GetForegroundWindow() == window_; })) {
        throw std::runtime_error("the window did not become the active one");
    }
}

// The point is 10 pixels in from the field's left edge at half its height, in screen coordinates.
// For a rect with top 100 and bottom 121, that gives y 110.
void DrivenWindow::clickDriveText() const {
    const HWND field = control("cbDrive");
    RECT rect{};
    ::GetWindowRect(field, &rect);
    // Keys sent next could overtake the click on its way to the window.
    if (!clickUntil({rect.left + 10, (rect.top + rect.bottom) / 2}, field,
                    [&] { return focusedControl() == "cbDrive"; })) {
        throw std::runtime_error("the click did not put the focus into the drive field");
    }
}

// clickUntil returns how many clicks it took, or 0 when it gave up. The print uses %.*s because a
// string_view need not end in a null, and the flush sends the line to the log at once.
int DrivenWindow::press(std::string_view button, const std::function<bool()>& taken) const {
    const int clicks = clickUntil(control(button), taken);
    if (clicks == 0) throw std::runtime_error("five clicks on " + std::string(button) + " did not reach the program");
    std::printf("%.*s took %d click%s\n", static_cast<int>(button.size()), button.data(), clicks,
                clicks == 1 ? "" : "s");
    std::fflush(stdout);
    return clicks;
}

int DrivenWindow::pressForDialog(std::string_view button, DWORD processId) const {
    // The press is taken once any other top-level window of the process appears.
    return press(button, [&] { return !onlyWindowLeft(processId, window_); });
}

void DrivenWindow::clickCloseBox() const {
    // Where the window itself says its close box is: the first point from the
    // right of the title bar that it hit-tests as HTCLOSE.
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    POINT clientOrigin{0, 0};
    ::ClientToScreen(window_, &clientOrigin);
    // WM_NCHITTEST takes screen coordinates. The timeout keeps a hung window from stalling the
    // test, and hit stays HTNOWHERE when the message fails.
    const auto hitsClose = [&](LONG x, LONG y) {
        DWORD_PTR hit = HTNOWHERE;
        ::SendMessageTimeoutW(window_, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5'000, &hit);
        return hit == HTCLOSE;
    };
    // Rows run from just below the frame's top down to the client area's top, and columns from the
    // right edge leftward over 79 pixels. The first HTCLOSE found is the box's top right, and the
    // point 4 pixels down and left is clicked only if it is also HTCLOSE.
    for (LONG y = frame.top + 1; y < clientOrigin.y; ++y) {
        for (LONG x = frame.right - 1; x > frame.right - 80; --x) {
            // The box's top right corner; a click goes a little inside it.
            if (hitsClose(x, y) && hitsClose(x - 4, y + 4)) {
                clickAt({x - 4, y + 4}, window_);
                return;
            }
        }
    }
    throw std::runtime_error("the window has no close box");
}

COLORREF buttonShadow() { return ::GetSysColor(COLOR_BTNSHADOW); }

// Builds the COLORREF from card::kSilver's three channels.
COLORREF silver() { return RGB(card::kSilver.red, card::kSilver.green, card::kSilver.blue); }

} // namespace cardtest
