#include "terminal/Commands.h"

#include "core/text/DriveLetters.h"
#include "terminal/DriveLines.h"
#include "terminal/ExitStatus.h"
#include "terminal/JsonText.h"
#include "terminal/TerminalText.h"

#include <cstdio>

namespace cardterm {
namespace {

// One card as a JSON object. Every letter names a removable disk (the
// letters' rule), so `removable` is true for each; a size the system did not
// tell is null.
std::string cardJson(const HeldDisk& disk) {
    const std::string size = disk.sizeBytes ? std::to_string(*disk.sizeBytes) : "null";
    return "{\"device\": " + jsonString(disk.devicePath) + ", \"size_bytes\": " + size +
           ", \"removable\": true, \"letter\": " + jsonString(disk.driveText) + "}";
}

// The cards the letters name, as one JSON array on one line: an empty array
// when none does. A letter whose disk went between the listing and the look
// at it is left out.
void printJson(TerminalDisks& disks) {
    std::string cards;
    const std::vector<std::string> descriptions = disks.backend().describeDrives();
    for (std::size_t index = 0; index < descriptions.size(); ++index) {
        if (descriptions[index].empty()) continue;
        const std::optional<HeldDisk> disk = disks.holdDisk(std::string(1, card::driveLetterAt(index)));
        if (!disk || disk->driveLine.empty()) continue;
        cards += (cards.empty() ? "" : ", ") + cardJson(*disk);
    }
    writeText(stdout, "[" + cards + "]\n");
}

} // namespace

int runList(TerminalDisks& disks, const Invocation& invocation) {
    if (invocation.json) {
        printJson(disks);
        return kExitSuccess;
    }
    const std::vector<std::string> lines = driveLines(disks.backend());
    for (const std::string& line : lines) printText(stdout, "%s\n", line.c_str());
    if (lines.empty()) printText(stderr, "no drive letter names a card\n");
    return kExitSuccess;
}

} // namespace cardterm
