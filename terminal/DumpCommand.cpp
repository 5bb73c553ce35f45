#include "terminal/Commands.h"

#include "core/messages/ReportMessages.h"
#include "terminal/ExitStatus.h"
#include "terminal/Interruption.h"
#include "terminal/PackingRefusal.h"
#include "terminal/TerminalDumpWindow.h"
#include "terminal/TerminalStreams.h"

#include <cstdio>

namespace cardterm {

std::optional<HeldDisk> holdNamedDisk(TerminalDisks& disks, const Invocation& invocation, ReportLines& reports) {
    std::optional<HeldDisk> disk = disks.holdDisk(invocation.drive);
    if (!disk) reports.show(card::reportOf(card::Report::DriveOpenError));
    return disk;
}

int runDump(TerminalDisks& disks, const Invocation& invocation) {
    if (const std::optional<card::TransferReport> refusal = packingRefusal(invocation)) {
        printReport(*refusal);
        return kExitFailed;
    }
    ProgressLine progress(terminalOrNull(stderr));
    ReportLines reports(progress);
    const std::optional<HeldDisk> disk = holdNamedDisk(disks, invocation, reports);
    if (!disk) return kExitFailed;
    HeldDiskBackend backend(disks, *disk);
    // Made before any file of the dump's: no moment without it.
    DeletedOnInterruption leftFiles;
    TerminalDumpWindow window(disk->driveText, invocation.image, reports, progress, leftFiles);
    card::runCardDump(window, backend, {invocation.packing, invocation.packLevel});
    progress.clear();
    return reports.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
