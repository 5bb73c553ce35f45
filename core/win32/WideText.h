#pragma once
// The seam between the core's UTF-8 texts and Win32's UTF-16 ones.

#include <string>
#include <string_view>

namespace cardwin32 {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// Win32's WCHAR and the core's char16_t are both UTF-16 code units.
std::u16string u16FromWide(std::wstring_view text);
std::wstring wideFromU16(std::u16string_view text);

} // namespace cardwin32
