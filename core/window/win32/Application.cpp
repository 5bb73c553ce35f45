/*
 * Wraps event handlers and the start-up so that anything they throw ends in the standard stop
 * message box rather than crossing Win32 code. It also runs the dialog-style message loop and
 * registers the common-control classes.
 */
#include "core/window/win32/Application.h"

#include "core/text/ExceptionText.h"
#include "core/window/win32/MessageBox.h"
#include "core/window/win32/WideText.h"

#include <commctrl.h>

#include <exception>
#include <vector>

namespace cardwin32 {
namespace {

// GetModuleFileNameW returns the buffer's size when the path was cut short, so the buffer doubles
// (260, 520, 1040 …) until the length comes back smaller than it.
std::string programPath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) return utf8FromWide({path.data(), length});
        path.resize(path.size() * 2);
    }
}

} // namespace

void showEscapedException(const std::string& message) {
    showStopMessageBox(card::exceptionMessageText(message), card::applicationTitleFromProgramPath(programPath()));
}

// std::exception is caught first so that its what() text is shown; anything else is shown with an
// empty message.
bool runHandler(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        showEscapedException(error.what());
    } catch (...) {
        showEscapedException("");
    }
    return false;
}

int runGuarded(const std::function<int()>& startUp) {
    int exitCode = 1;
    // If startUp throws, the assignment never happens and exitCode keeps its 1.
    runHandler([&] { exitCode = startUp(); });
    return exitCode;
}

void runMessageLoop(HWND mainWindow) {
    MSG message;
    while (IsWindow(mainWindow) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessageW has already handled Tab, Space and Enter for the window's controls, so
        // such a message must not be translated and dispatched again.
        if (IsDialogMessageW(mainWindow, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void initCommonControls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
}

} // namespace cardwin32
