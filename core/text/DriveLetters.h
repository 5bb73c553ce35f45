#pragma once
// The drive letters the programs offer, E to Z: A to D are the system's own
// on the Windows the programs were first made for (floppies and the first
// disk), so no card is looked for there.

#include <cctype>
#include <cstddef>
#include <optional>
#include <string_view>

namespace card {

inline constexpr char kFirstDriveLetter = 'E';
inline constexpr char kLastDriveLetter = 'Z';
inline constexpr std::size_t kDriveLetterCount = kLastDriveLetter - kFirstDriveLetter + 1;

// The letter's place from E on, for a drive text of one letter E to Z in
// either case; nothing for any other text.
inline std::optional<std::size_t> driveLetterIndex(std::string_view driveText) {
    if (driveText.size() != 1) return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveText.front())));
    if (letter < kFirstDriveLetter || letter > kLastDriveLetter) return std::nullopt;
    return static_cast<std::size_t>(letter - kFirstDriveLetter);
}

// The letter at a place from E on.
inline char driveLetterAt(std::size_t index) { return static_cast<char>(kFirstDriveLetter + index); }

} // namespace card
