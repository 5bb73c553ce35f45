// Windows file services. Paths arrive as UTF-8 and go to the wide-character
// calls, so that names outside the ANSI code page open as typed.

#include "FileSystem.h"

#include <windows.h>

#include <io.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace card {
namespace {

std::optional<std::wstring> toWide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

// Modes are plain ASCII ("rb", "wb").
std::wstring widenMode(const char* mode) {
    std::wstring wide;
    for (; *mode != '\0'; ++mode) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*mode)));
    return wide;
}

bool hasWildcard(const std::wstring& path) { return path.find_first_of(L"*?") != std::wstring::npos; }

struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};
using SearchHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, SearchCloser>;

} // namespace

FileStream openStream(const std::string& path, const char* mode) {
    const auto widePath = toWide(path);
    if (!widePath) return nullptr;
    // "N": not inherited, so no stream leaks into a program started later.
    return withStreamBuffer(::_wfopen(widePath->c_str(), (widenMode(mode) + L"N").c_str()));
}

bool syncToStableStorage(std::FILE* stream) { return ::_commit(::_fileno(stream)) == 0; }

bool isExistingFile(const std::string& path) {
    const auto widePath = toWide(path);
    // A wildcard would make the search match other names; no file has one in its name.
    if (!widePath || widePath->empty() || hasWildcard(*widePath)) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE firstFound = ::FindFirstFileW(widePath->c_str(), &found);
    if (firstFound == INVALID_HANDLE_VALUE) return false;
    const SearchHandle search(firstFound);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool deleteFile(const std::string& path) {
    const auto widePath = toWide(path);
    return widePath && ::DeleteFileW(widePath->c_str()) != 0;
}

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    const auto wideFrom = toWide(from);
    const auto wideTo = toWide(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return wideFrom && wideTo && ::MoveFileW(wideFrom->c_str(), wideTo->c_str()) != 0;
}

} // namespace card
