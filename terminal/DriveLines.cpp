#include "DriveLines.h"

#include <cctype>

namespace cardterm {
namespace {

constexpr char kFirstLetter = 'E';

std::string lineOf(char letter, const std::string& description) { return std::string(1, letter) + ": " + description; }

} // namespace

// An empty description is a letter that names no disk (on Windows, one that
// is no removable drive): it gets no line.
std::vector<std::string> driveLines(card::VolumeBackend& backend) {
    std::vector<std::string> lines;
    char letter = kFirstLetter;
    for (const std::string& description : backend.describeDrives()) {
        if (!description.empty()) lines.push_back(lineOf(letter, description));
        ++letter;
    }
    return lines;
}

std::optional<std::string> driveLineFor(card::VolumeBackend& backend, const std::string& driveText) {
    if (driveText.size() != 1) return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveText.front())));
    if (letter < kFirstLetter || letter > 'Z') return std::nullopt;
    const std::vector<std::string> descriptions = backend.describeDrives();
    const auto index = static_cast<std::size_t>(letter - kFirstLetter);
    if (index >= descriptions.size() || descriptions[index].empty()) return std::nullopt;
    return lineOf(letter, descriptions[index]);
}

} // namespace cardterm
