/*
 * Gives the tests a path's UTF-8 bytes by the standard library's conversion, and asks Windows
 * whether a name has an ANSI spelling.
 */
#include "tests/windows/WideNames.h"

#include <windows.h>

namespace cardtest {

std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool lacksAnsiSpelling(const std::filesystem::path& name) {
    const std::wstring& wide = name.native();
    BOOL usedDefault = FALSE;
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, &usedDefault);
    // A failed conversion and a default character put in for one both count as no spelling.
    return length == 0 || usedDefault;
}

} // namespace cardtest
