#pragma once
// File system labels from udev's records of the devices it has seen.

#include <filesystem>
#include <optional>
#include <string>

namespace card {

// The label of the file system on the block device with this number ("8:17"),
// decoded from the form that keeps blanks and other bytes (\x20), else the
// plain form; nothing when udev has no label for it.
std::optional<std::string> udevFileSystemLabel(const std::filesystem::path& udevData, const std::string& deviceNumber);

} // namespace card
