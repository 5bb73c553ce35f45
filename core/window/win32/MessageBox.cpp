/*
 * Converts the UTF-8 text and caption to UTF-16 and shows an ownerless, task-modal OK box, plain
 * or with the stop icon, returning once it is closed.
 */
#include "core/window/win32/MessageBox.h"

#include "core/window/win32/WideText.h"

#include <windows.h>

namespace cardwin32 {

void showMessageBox(const std::string& text, const std::string& caption) {
    MessageBoxW(nullptr, wideFromUtf8(text).c_str(), wideFromUtf8(caption).c_str(), MB_OK | MB_TASKMODAL);
}

void showStopMessageBox(const std::string& text, const std::string& caption) {
    MessageBoxW(nullptr, wideFromUtf8(text).c_str(), wideFromUtf8(caption).c_str(),
                MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

} // namespace cardwin32
