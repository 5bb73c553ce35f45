/*
 * Reads a sysfs attribute file's first line and strips the whitespace around it; readTrimmed joins
 * the two, so a missing or unreadable file becomes an empty string.
 */
#include "core/card/linux/SysfsFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace card {

std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::string trimmed(std::string text) {
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    // The tail goes first, through reverse iterators whose base() marks the first blank after the
    // text; an all-blank text is emptied here.
    text.erase(std::find_if_not(text.rbegin(), text.rend(), isBlank).base(), text.end());
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isBlank));
    return text;
}

std::string readTrimmed(const std::filesystem::path& file) { return trimmed(readFirstLine(file).value_or("")); }

} // namespace card
