#pragma once
// Texts between the core (UTF-8, and char16_t for the drive rule) and Win32's
// WCHAR strings.

#include "core/system/windows/Utf16Text.h"

#include <string>
#include <string_view>

namespace cardwin32 {

using card::utf8FromWide;
using card::wideFromUtf8;

// Win32's WCHAR and the core's char16_t are both UTF-16 code units.
inline std::u16string u16FromWide(std::wstring_view text) { return {text.begin(), text.end()}; }
inline std::wstring wideFromU16(std::u16string_view text) { return {text.begin(), text.end()}; }

} // namespace cardwin32
