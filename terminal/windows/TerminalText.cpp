#include "terminal/TerminalText.h"

#include "core/system/windows/Utf16Text.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <string>

namespace cardterm {
namespace {

// The console behind the stream, or nothing when the stream goes to a file
// or a pipe (only a console answers its mode).
HANDLE consoleOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}

bool writeConsole(HANDLE console, std::wstring_view text) {
    // The console takes a limited amount in one call; what it did not take
    // is written again.
    constexpr std::size_t kLargestWrite = 8192;
    while (!text.empty()) {
        const auto piece = static_cast<DWORD>(std::min(text.size(), kLargestWrite));
        DWORD written = 0;
        if (::WriteConsoleW(console, text.data(), piece, &written, nullptr) == 0 || written == 0) return false;
        text.remove_prefix(written);
    }
    return true;
}

} // namespace

bool writeText(std::FILE* stream, std::string_view text) {
    const HANDLE console = consoleOf(stream);
    if (!console) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    if (std::fflush(stream) != 0) return false;
    return writeConsole(console, card::wideFromUtf8(text));
}

} // namespace cardterm
