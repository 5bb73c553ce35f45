/*
 * Finds a device's file system label in udev's record file "b<major:minor>", preferring the
 * ID_FS_LABEL_ENC entry, decoded from its \xNN escapes, over the plain ID_FS_LABEL; a later line
 * of either kind replaces an earlier one.
 */
#include "core/card/linux/UdevLabels.h"

#include <cstdio>
#include <fstream>

namespace card {

std::optional<std::string> udevFileSystemLabel(const std::filesystem::path& udevData, const std::string& deviceNumber) {
    std::ifstream in(udevData / ("b" + deviceNumber));
    std::string line;
    std::optional<std::string> plain;
    std::optional<std::string> encoded;
    while (std::getline(in, line)) {
        if (line.starts_with("E:ID_FS_LABEL=")) plain = line.substr(14);
        if (line.starts_with("E:ID_FS_LABEL_ENC=")) encoded = line.substr(18);
    }
    // A file that does not open skips the loop and gives nothing here, and an empty plain label
    // counts as none.
    if (!encoded) return plain && !plain->empty() ? plain : std::nullopt;
    std::string label;
    for (std::size_t i = 0; i < encoded->size(); ++i) {
        unsigned value = 0;
        // An escape needs all four characters in the text: "My\x20Card" gives "My Card", with i
        // moved past the two hex digits.
        if (encoded->compare(i, 2, "\\x") == 0 && i + 4 <= encoded->size() &&
            std::sscanf(encoded->substr(i + 2, 2).c_str(), "%2x", &value) == 1) {
            // A control character would break the line it is shown on.
            label += value < 0x20 || value == 0x7f ? '?' : static_cast<char>(value);
            i += 3;
        } else {
            label += (*encoded)[i];
        }
    }
    return label.empty() ? std::nullopt : std::optional(label);
}

} // namespace card
