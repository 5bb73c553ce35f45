/*
 * Reads the kernel's mount table line by line into MountEntry records: the mount id, the parent's
 * id, the device number and the mount point with its octal escapes undone. A line whose first five
 * fields are missing, or whose numbers do not parse, is skipped rather than reported.
 */
#include "core/card/linux/MountInfo.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace card {
namespace {

bool isOctalEscape(std::string_view field, std::size_t at) {
    // Three octal digits must follow the backslash: at + 3 must still lie inside the field, so a
    // backslash near the end is kept as it is.
    if (field[at] != '\\' || at + 3 >= field.size()) return false;
    return std::all_of(field.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       field.begin() + static_cast<std::ptrdiff_t>(at) + 4, [](char c) { return c >= '0' && c <= '7'; });
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescapeMountField(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (isOctalEscape(field, i)) {
            // For example, "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            // Steps over the three digits; the loop's own increment then moves past the last one.
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::istream& in) {
    // "36 35 98:0 /root /mnt/point options... - type source super-options"
    std::vector<MountEntry> mounts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint;
        // A line of fewer than five fields adds nothing.
        if (!(fields >> id >> parent >> number >> root >> mountPoint)) continue;
        MountEntry entry;
        if (std::sscanf(id.c_str(), "%u", &entry.id) != 1 || std::sscanf(parent.c_str(), "%u", &entry.parentId) != 1 ||
            std::sscanf(number.c_str(), "%u:%u", &entry.major, &entry.minor) != 2)
            continue;
        entry.mountPoint = unescapeMountField(mountPoint);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<MountEntry> readOwnMountInfo() {
    // A table that cannot be opened reads as no lines, so the result is empty.
    std::ifstream mountInfo("/proc/self/mountinfo");
    return parseMountInfo(mountInfo);
}

} // namespace card
