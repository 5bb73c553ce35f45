#include "core/system/SystemErrorText.h"

#include "core/system/windows/Utf16Text.h"
#include "core/text/TextFormat.h"

#include <windows.h>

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

} // namespace card
