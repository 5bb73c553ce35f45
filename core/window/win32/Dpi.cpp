/*
 * Looks up the newer DPI functions of user32 at run time and falls back to the older system-wide
 * calls where they are absent or fail.
 */
#include "core/window/win32/Dpi.h"

namespace cardwin32 {
namespace {

// Takes user32 only if it is already loaded in the process. It returns null when the module or the
// named function is missing, and each caller then uses its fallback.
template <typename Function>
Function user32Function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

} // namespace

UINT systemDpi() {
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    if (const auto getDpiForSystem = user32Function<GetDpiForSystemFunction>("GetDpiForSystem")) {
        return getDpiForSystem();
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // A non-positive answer from GetDeviceCaps falls back to the layout DPI of 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

UINT dpiOfWindow(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    if (const auto getDpiForWindow = user32Function<GetDpiForWindowFunction>("GetDpiForWindow")) {
        const UINT dpi = getDpiForWindow(window);
        // GetDpiForWindow gives 0 for a handle that is not a window; the system DPI is used then.
        if (dpi != 0) return dpi;
    }
    return systemDpi();
}

RECT frameAround(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    if (const auto adjust = user32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi")) {
        if (adjust(&client, style, FALSE, exStyle, dpi)) return client;
    }
    // The older call takes no DPI, so the frame it gives is measured at the system's DPI.
    AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}

bool makeProcessPerMonitorAware() {
    using SetContextFunction = BOOL(WINAPI*)(HANDLE);
    if (const auto setContext = user32Function<SetContextFunction>("SetProcessDpiAwarenessContext")) {
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
        return setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) != FALSE;
    }
    // Makes the process only system-DPI aware, not per monitor, yet still reports success.
    return SetProcessDPIAware() != FALSE;
}

} // namespace cardwin32
