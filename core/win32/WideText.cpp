/*
 * Converts text between UTF-8 and Win32's UTF-16, both ways; the char16_t forms only retype the
 * code units.
 */
#include "WideText.h"

#include <windows.h>

namespace cardwin32 {

std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    // The first call, given no buffer, returns the length needed in UTF-16 units; the second fills
    // a string of exactly that size. Empty input returns early, before any call.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// Copies unit for unit; the length never changes.
std::u16string u16FromWide(std::wstring_view text) { return {text.begin(), text.end()}; }

std::wstring wideFromU16(std::u16string_view text) { return {text.begin(), text.end()}; }

} // namespace cardwin32
