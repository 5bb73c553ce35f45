#pragma once
// Text for a person or a script on a standard stream, UTF-8 above this. On
// Windows a console is written in UTF-16 (WriteConsoleW), so that paths,
// volume labels and the system's own texts show as they are whatever the
// console's code page; a file or pipe gets the UTF-8 bytes, as on Linux.
// One implementation per platform (linux/, windows/).

#include "core/text/TextFormat.h"

#include <cstdio>
#include <string_view>

namespace cardterm {

// Writes `text` to `stream` (standard output or standard error) after what
// the stream holds already; false when it could not be written.
bool writeText(std::FILE* stream, std::string_view text);

// writeText() of a C-style format filled in.
template <typename... Args>
bool printText(std::FILE* stream, const char* format, Args... args) {
    return writeText(stream, card::formatText(format, args...));
}

} // namespace cardterm
