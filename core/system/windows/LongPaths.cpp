#include "core/system/windows/LongPaths.h"

#include "core/system/windows/Utf16Text.h"

#include <windows.h>

namespace card {
namespace {

bool isDrivePath(std::wstring_view path) {
    return path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// "\\server\share\...", not "\\?\..." nor "\\.\..." (a device).
bool isSharePath(std::wstring_view path) {
    return path.size() > 2 && path.starts_with(L"\\\\") && path[2] != L'?' && path[2] != L'.';
}

// The system's own making whole of a path, as every call makes a path that
// is not in the extended form.
std::optional<std::wstring> wholePathOf(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring whole(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, whole.data(), nullptr);
    if (length == 0 || length >= needed) return std::nullopt;
    whole.resize(length);
    return whole;
}

} // namespace

std::wstring withLongPathForm(std::wstring wholePath) {
    if (wholePath.size() < kLongPathFrom) return wholePath;
    if (isDrivePath(wholePath)) return L"\\\\?\\" + wholePath;
    if (isSharePath(wholePath)) return L"\\\\?\\UNC\\" + wholePath.substr(2);
    return wholePath;
}

std::optional<std::wstring> systemPathOf(std::string_view utf8Path) {
    std::optional<std::wstring> wide = exactWideFromUtf8(utf8Path);
    if (!wide || wide->empty() || wide->starts_with(L"\\\\?\\")) return wide;
    // A path that stays short goes as it was given, made whole by the call
    // itself as always.
    const std::optional<std::wstring> whole = wholePathOf(*wide);
    if (!whole || whole->size() < kLongPathFrom) return wide;
    return withLongPathForm(*whole);
}

} // namespace card
