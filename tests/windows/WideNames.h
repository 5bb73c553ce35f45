#pragma once
// File names outside the ANSI code page, and their UTF-8 spelling as the
// transfers receive it from the file dialogs.

#include <filesystem>
#include <string>

namespace cardtest {

// "卡" has no ANSI form on a Western system; "é" has one that differs from its
// UTF-8 bytes, so neither survives a narrow-character call.
inline constexpr const char8_t* kWideImageName = u8"卡é.Kelpt";

// The path's UTF-8 text, converted by the standard library, not by the code
// under test.
std::string utf8Path(const std::filesystem::path& path);

// True when the name cannot be spelled in the system's ANSI code page.
bool lacksAnsiSpelling(const std::filesystem::path& name);

} // namespace cardtest
