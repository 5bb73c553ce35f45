#pragma once
// The one conversion between the core's UTF-8 texts and Windows' UTF-16 ones.

#include <optional>
#include <string>
#include <string_view>

namespace card {

// For texts that are shown: what is not UTF-8 (or not UTF-16) becomes the
// replacement character U+FFFD.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// For paths: nothing when the text is not UTF-8, since a replaced character
// could lead to another file.
std::optional<std::wstring> exactWideFromUtf8(std::string_view text);

} // namespace card
