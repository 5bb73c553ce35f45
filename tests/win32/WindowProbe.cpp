/*
 * Reads windows back through Win32 calls and drives them as the thread's own message loop would.
 * The queries for place, text, class, font and text extent each take a window and keep no state.
 * pumpMessages drains the calling thread's queue, passing messages through IsDialogMessageW when a
 * dialog is given, and pressKey, typeCharacter and screenSettles call it after each step.
 * answerModal pairs a helper thread that polls this process's visible top-level windows with a
 * modal call run on the calling thread, and joins the helper once that call returns.
 */
#include "tests/win32/WindowProbe.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

namespace cardwin32test {

RECT placeInParent(HWND window) {
    RECT place{};
    GetWindowRect(window, &place);
    const HWND parent = GetParent(window);
    // Only child windows are mapped; a top-level window keeps screen coordinates.
    if (parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
    }
    return place;
}

SIZE clientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // The client rectangle starts at 0,0, so its right and bottom are the size.
    return {client.right, client.bottom};
}

std::wstring windowText(HWND window) {
    // One more character for the terminator GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    // Shrinks to the count actually copied, which can be less than the length reported.
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

LOGFONTW fontOf(HWND window) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    // Without a font the control returns null, and an all-zero LOGFONTW comes back.
    if (handle) GetObjectW(handle, sizeof font, &font);
    return font;
}

std::wstring realisedFace(HFONT font) {
    const HDC screen = GetDC(nullptr);
    // The font is selected only long enough to read the face, then the previous object is restored
    // before the DC is released.
    const HGDIOBJ previous = SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, face);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return face;
}

SIZE textExtent(HWND window, HFONT font, const std::wstring& text) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    RECT area{};
    // DT_CALCRECT measures without drawing; without DT_NOPREFIX an ampersand marks the next
    // character, so "a&b" measures as "ab".
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return {area.right - area.left, area.bottom - area.top};
}

void pumpMessages(HWND dialogWindow) {
    MSG message;
    // PM_REMOVE empties the queue and returns when it is empty, never waiting for new messages.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (dialogWindow && IsDialogMessageW(dialogWindow, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool screenSettles(const std::function<bool()>& settled) {
    // Up to 40 tries 25 ms apart, about one second, with one last check after the final pump.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (settled()) return true;
        Sleep(25);
        pumpMessages();
    }
    return settled();
}

COLORREF pixelAt(HWND window, POINT client, COLORREF expected) {
    // Pending painting is done first, so the screen shows the current state.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    ClientToScreen(window, &client);
    COLORREF colour = CLR_INVALID;
    screenSettles([&] {
        const HDC screen = GetDC(nullptr);
        colour = GetPixel(screen, client.x, client.y);
        ReleaseDC(nullptr, screen);
        // Stops early on a match; either way the last colour read is returned.
        return colour == expected;
    });
    return colour;
}

void pressKey(HWND dialogWindow, HWND target, UINT virtualKey) {
    const UINT scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // LPARAM holds a repeat count of 1 and the scan code in bits 16 to 23.
    MSG down{target, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scanCode << 16)), 0, {}};
    if (!dialogWindow || !IsDialogMessageW(dialogWindow, &down)) {
        // TranslateMessage posts any WM_CHAR for the key, which the following pump delivers.
        TranslateMessage(&down);
        DispatchMessageW(&down);
    }
    pumpMessages(dialogWindow);
    // Bits 30 and 31 mark a key that was down and is being released; it goes to the window focused
    // now, as the key-down may have moved the focus (Tab).
    MSG up{GetFocus(), WM_KEYUP, virtualKey, static_cast<LPARAM>(1 | (scanCode << 16) | (3u << 30)), 0, {}};
    if (!dialogWindow || !IsDialogMessageW(dialogWindow, &up)) DispatchMessageW(&up);
    pumpMessages(dialogWindow);
}

void typeCharacter(HWND target, wchar_t character) {
    // LPARAM 1 is a repeat count of one.
    SendMessageW(target, WM_CHAR, character, 1);
    pumpMessages();
}

void putOnClipboard(HWND owner, const std::wstring& text) {
    // Retries up to 50 times, 20 ms apart, while another window holds the clipboard open.
    for (int attempt = 0; attempt < 50 && !OpenClipboard(owner); ++attempt) Sleep(20);
    EmptyClipboard();
    // Includes the terminating null.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory); // the clipboard owns it now
    CloseClipboard();
}

namespace {

struct Search {
    const wchar_t* windowClass;
    HWND found = nullptr;
};

BOOL CALLBACK findProcessWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Windows of other processes and hidden windows are passed over.
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    if (className(window) != search.windowClass) return TRUE;
    search.found = window;
    // FALSE stops the enumeration at the first match.
    return FALSE;
}

} // namespace

void answerModal(const wchar_t* windowClass, const std::function<void(HWND)>& answer, const std::function<void()>& modal) {
    std::atomic<bool> done{false};
    // Captures by reference; the join below keeps the locals alive while the helper uses them.
    std::thread helper([&] {
        // Polls every 50 ms for at most 30 seconds, or until `modal` has returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            Search search{windowClass};
            EnumWindows(&findProcessWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                // Answered once its thread dispatches messages to it: the
                // modal loop runs, so the window has finished its set-up.
                SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL, 10000, nullptr);
                answer(search.found);
                // Posted only after `answer` returns, so the answer reads the window while it is
                // still open.
                PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            Sleep(50);
        }
    });
    // `modal` runs here, so its modal loop dispatches the WM_NULL the helper waits on.
    modal();
    done = true;
    helper.join();
}

} // namespace cardwin32test
