/*
 * Holds the disk that DRIVE names, and reports why no card can be held when none is given.
 */
#include "terminal/CardSession.h"

namespace cardterm {

std::optional<HeldDisk> holdNamedDisk(TerminalDisks& disks, const Invocation& invocation, ReportLines& reports) {
    std::optional<HeldDisk> disk = disks.holdDisk(invocation.drive);
    if (!disk) reports.show(disks.whyNoCard(invocation.drive));
    return disk;
}

} // namespace cardterm
