#include "core/system/SystemErrorText.h"

#include "core/system/SystemStatus.h"
#include "core/system/windows/Utf16Text.h"
#include "core/text/TextFormat.h"

#include <windows.h>

#include <cstdlib>

namespace card {

std::string systemErrorText(long errorNumber) {
    wchar_t buffer[512];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(errorNumber), 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    std::wstring text(buffer, length);
    // The system's texts end in a line break, which the caller's line has.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return formatText("error %ld", errorNumber);
    return utf8FromWide(text);
}

bool needsAdministrator(long errorNumber) { return errorNumber == ERROR_ACCESS_DENIED; }

// The C library keeps the system's code behind its last failed call in
// _doserrno; its errno is its own numbering, which the system's texts do not word.
long lastSystemError() {
    if (const DWORD code = ::GetLastError(); code != ERROR_SUCCESS) return static_cast<long>(code);
    if (_doserrno != 0) return static_cast<long>(_doserrno);
    return ERROR_GEN_FAILURE;
}

long cancelledErrorNumber() { return ERROR_OPERATION_ABORTED; }

long nameTakenErrorNumber() { return ERROR_FILE_EXISTS; }

} // namespace card
