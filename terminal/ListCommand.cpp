#include "terminal/Commands.h"

#include "terminal/DriveLines.h"
#include "terminal/ExitStatus.h"
#include "terminal/TerminalText.h"

#include <cstdio>

namespace cardterm {

int runList(TerminalDisks& disks) {
    const std::vector<std::string> lines = driveLines(disks.backend());
    for (const std::string& line : lines) printText(stdout, "%s\n", line.c_str());
    if (lines.empty()) printText(stderr, "no drive letter names a card\n");
    return kExitSuccess;
}

} // namespace cardterm
