#pragma once
// The drop-down's lines, "E: sdb, 15.9 GB, ...": which disk each drive
// letter names, from the backend's listing.

#include <optional>
#include <string>
#include <vector>

namespace card {
class VolumeBackend;
}

namespace cardterm {

std::vector<std::string> driveLines(card::VolumeBackend& backend);
// One line: the letter, then the disk's description.
std::string driveLine(char letter, const std::string& description);
// The line of the letter that the drive text names, or nothing when it names
// no disk (the same rule as the windows' drive field: one letter from E on).
std::optional<std::string> driveLineFor(card::VolumeBackend& backend, const std::string& driveText);

} // namespace cardterm
