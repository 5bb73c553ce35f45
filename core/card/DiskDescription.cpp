#include "core/card/DiskDescription.h"

#include "core/text/DriveLetters.h"
#include "core/text/ShownText.h"

#include <array>
#include <cstdio>

namespace card {
namespace {


std::string withoutOuterBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string sizeText(const DiskDescription& disk) {
    if (disk.sizeUnknown) return "size unknown";
    return disk.sizeBytes == 0 ? "no medium" : formatDecimalSize(disk.sizeBytes);
}

// Vendor and model as drives pad them to fixed widths, with the padding gone.
std::string makeText(const DiskDescription& disk) {
    return withoutOuterBlanks(withoutOuterBlanks(disk.vendor) + " " + withoutOuterBlanks(disk.model));
}

} // namespace

std::string formatDecimalSize(std::uint64_t bytes) {
    constexpr std::array<const char*, 5> units{"kB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded as it is printed, so that 999.96 MB shows as 1.0 GB.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

std::string formatDiskDescription(const DiskDescription& disk) {
    std::vector<std::string> parts;
    for (std::string part : {disk.name, sizeText(disk), makeText(disk)}) {
        if (!part.empty()) parts.push_back(std::move(part));
    }
    for (const std::string& label : disk.labels) parts.push_back("\"" + label + "\"");
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    // Labels and makes are the disk's own bytes (a card's product name comes
    // from the card), shown in a terminal and in the drop-down alike.
    return withControlsShown(text);
}

std::vector<std::string> describeDriveLetters(const std::function<std::optional<DiskDescription>(char)>& describe) {
    std::vector<std::string> lines;
    std::size_t described = 0; // the lines up to the last letter that names a disk
    for (char letter = kFirstDriveLetter; letter <= kLastDriveLetter; ++letter) {
        const std::optional<DiskDescription> disk = describe(letter);
        lines.push_back(disk ? formatDiskDescription(*disk) : std::string());
        if (disk) described = lines.size();
    }
    lines.resize(described);
    return lines;
}

} // namespace card
