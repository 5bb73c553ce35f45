/*
 * Builds INPUT records and hands them to SendInput, so clicks and keys reach wherever the system
 * routes real input. clickAt checks that the intended window lies under the point, re-sends the
 * pointer move until the cursor has arrived, then sends press and release carrying the same point;
 * clickUntil repeats that up to five times. pressKey nests modifiers around one key, and typeText
 * picks, per character, either a layout key or a Unicode packet.
 */
#include "tests/win32/programs/UserInput.h"

#include "tests/win32/programs/Waiting.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace cardtest {
namespace {

void send(std::vector<INPUT> inputs) {
    const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) throw std::runtime_error("SendInput failed with error " + std::to_string(::GetLastError()));
}

INPUT mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    return input;
}

INPUT key(WORD virtualKey, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// With KEYEVENTF_UNICODE the character travels in wScan and wVk stays 0, so a character that no
// key on the layout types still arrives.
INPUT unicodeKey(wchar_t character, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = character;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

// Absolute mouse coordinates run from 0 to 65535 across the primary screen.
LONG normalised(LONG coordinate, int screenSize) {
    // Rounds to the nearest step: on a 1920-wide screen, x = 1919 gives (1919*65535 + 960) / 1919
    // = 65535, and x = 0 gives 0; the 64-bit product keeps the multiplication from overflowing.
    return static_cast<LONG>((coordinate * 65535LL + screenSize / 2) / (screenSize - 1));
}

bool isWithin(HWND window, HWND ancestor) {
    return window == ancestor || ::IsChild(ancestor, window);
}

} // namespace

POINT centreOf(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

POINT clientPointOnScreen(HWND window, int x, int y) {
    POINT point{x, y};
    ::ClientToScreen(window, &point);
    return point;
}

void clickAt(POINT screen, HWND expected) {
    const HWND under = ::WindowFromPoint(screen);
    // Either nesting is accepted: the point may hit a child of the expected window, or the
    // expected control may lie inside the window that is hit.
    if (!isWithin(under, expected) && !isWithin(expected, under)) {
        wchar_t title[128] = {};
        ::InternalGetWindowText(::GetAncestor(under, GA_ROOT), title, 128);
        std::string named;
        for (const wchar_t* c = title; *c; ++c) named += *c < 0x80 ? static_cast<char>(*c) : '?';
        throw std::runtime_error("another window (\"" + named + "\") lies under the point to click");
    }
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    const INPUT move =
        mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, normalised(screen.x, width), normalised(screen.y, height));
    // The button goes down where the pointer is when the press is taken, and
    // under X a pointer move lands a moment later: the press waits for it.
    const bool arrived = waitUntil([&] {
        // The move is sent again on every poll, so a move that was lost or overtaken is tried
        // again.
        send({move});
        POINT now{};
        ::GetCursorPos(&now);
        return now.x == screen.x && now.y == screen.y;
    });
    if (!arrived) throw std::runtime_error("the pointer did not get to the point to click");
    // The press and the release carry the point too: a pointer move of X's
    // that lands late (an earlier click's) would otherwise take the press
    // elsewhere.
    const DWORD there = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send({mouse(MOUSEEVENTF_LEFTDOWN | there, move.mi.dx, move.mi.dy),
          mouse(MOUSEEVENTF_LEFTUP | there, move.mi.dx, move.mi.dy)});
}

void click(HWND control) { clickAt(centreOf(control), control); }

int clickUntil(POINT screen, HWND expected, const std::function<bool()>& done) {
    // Returns how many clicks were sent when `done` first held within four seconds of a click.
    for (int clicks = 1; clicks <= 5; ++clicks) {
        clickAt(screen, expected);
        if (waitUntil(done, std::chrono::seconds(4))) return clicks;
    }
    return 0;
}

int clickUntil(HWND control, const std::function<bool()>& done) { return clickUntil(centreOf(control), control, done); }

void pressKey(WORD virtualKey, bool shift, bool control) {
    std::vector<INPUT> inputs;
    // Modifiers go down before the key and come up after it in reverse order (Ctrl, Shift, key
    // down, key up, Shift, Ctrl), all in one SendInput call so that no other input falls between
    // them.
    if (control) inputs.push_back(key(VK_CONTROL, false));
    if (shift) inputs.push_back(key(VK_SHIFT, false));
    inputs.push_back(key(virtualKey, false));
    inputs.push_back(key(virtualKey, true));
    if (shift) inputs.push_back(key(VK_SHIFT, true));
    if (control) inputs.push_back(key(VK_CONTROL, true));
    send(std::move(inputs));
}

void typeText(std::wstring_view text) {
    for (const wchar_t character : text) {
        const SHORT typed = ::VkKeyScanW(character);
        // The high byte holds the shift state (bit 0 Shift, bit 1 Ctrl, bit 2 Alt): 'F' gives 1
        // and is pressed with Shift, while a character needing Ctrl and Alt goes as a Unicode
        // packet.
        const bool hasKey = typed != -1 && (HIBYTE(typed) & ~1) == 0; // no key, or one that needs Ctrl or Alt
        if (hasKey) {
            pressKey(LOBYTE(typed), (HIBYTE(typed) & 1) != 0);
        } else {
            send({unicodeKey(character, false), unicodeKey(character, true)});
        }
    }
}

HWND focusedControlOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Null when the thread's GUI state cannot be read or no window of that thread has the focus.
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

} // namespace cardtest
