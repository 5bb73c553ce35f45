/*
 * Converts between UTF-8 and UTF-16 by calling MultiByteToWideChar or WideCharToMultiByte twice:
 * first without a buffer to learn the length, then into a string of that size. The exact form
 * returns nothing on invalid UTF-8, and the lenient forms return an empty string when conversion
 * fails.
 */
#include "core/system/windows/Utf16Text.h"

#include <windows.h>

namespace card {
namespace {

std::optional<std::wstring> converted(std::string_view text, DWORD flags) {
    // A zero-length input makes the system call fail with 0, which would read as invalid text.
    if (text.empty()) return std::wstring();
    const int length = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Under MB_ERR_INVALID_CHARS, any invalid byte sequence lands here.
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

} // namespace

std::wstring wideFromUtf8(std::string_view text) { return converted(text, 0).value_or(std::wstring()); }

std::optional<std::wstring> exactWideFromUtf8(std::string_view text) {
    return converted(text, MB_ERR_INVALID_CHARS);
}

std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                          nullptr);
    return utf8;
}

} // namespace card
