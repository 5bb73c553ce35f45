#include "terminal/DriveLines.h"

#include "core/card/VolumeBackend.h"
#include "core/text/DriveLetters.h"

namespace cardterm {

std::string driveLine(char letter, const std::string& description) {
    return std::string(1, letter) + ": " + description;
}

// An empty description is a letter that names no disk (on Windows, one that
// is no removable drive): it gets no line.
std::vector<std::string> driveLines(card::VolumeBackend& backend) {
    std::vector<std::string> lines;
    const std::vector<std::string> descriptions = backend.describeDrives();
    for (std::size_t index = 0; index < descriptions.size(); ++index) {
        if (!descriptions[index].empty()) lines.push_back(driveLine(card::driveLetterAt(index), descriptions[index]));
    }
    return lines;
}

std::optional<std::string> driveLineFor(card::VolumeBackend& backend, const std::string& driveText) {
    const std::optional<std::size_t> index = card::driveLetterIndex(driveText);
    if (!index) return std::nullopt;
    const std::vector<std::string> descriptions = backend.describeDrives();
    if (*index >= descriptions.size() || descriptions[*index].empty()) return std::nullopt;
    return driveLine(card::driveLetterAt(*index), descriptions[*index]);
}

} // namespace cardterm
