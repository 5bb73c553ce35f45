#pragma once
// Reading the one-line attribute files of sysfs (and of udev's records).
// sysfs changes while it is read (a card pulled): a file that cannot be read
// gives nothing rather than an exception.

#include <filesystem>
#include <optional>
#include <string>

namespace card {

std::optional<std::string> readFirstLine(const std::filesystem::path& file);
// The first line without blanks around it; empty when the file cannot be read.
std::string readTrimmed(const std::filesystem::path& file);
std::string trimmed(std::string text);

} // namespace card
