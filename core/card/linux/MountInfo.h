#pragma once
// The kernel's table of this process's mounts, /proc/self/mountinfo.

#include <iosfwd>
#include <string>
#include <vector>

namespace card {

// One line of the table: the mounted device's number and where.
struct MountEntry {
    unsigned id = 0;
    unsigned parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
};

std::vector<MountEntry> parseMountInfo(std::istream& in);
// The table as it is now, in mount order.
std::vector<MountEntry> readOwnMountInfo();

} // namespace card
