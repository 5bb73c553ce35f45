#include "terminal/Commands.h"

#include "terminal/ExitStatus.h"
#include "terminal/TerminalStreams.h"
#include "terminal/TerminalWriteWindow.h"

namespace cardterm {

// Reads only: no question is asked, and nothing is unmounted.
int runVerify(TerminalDisks& disks, const Invocation& invocation) {
    ProgressLine progress(terminalOrNull(stderr));
    ReportLines reports(progress);
    const std::optional<HeldDisk> disk = holdNamedDisk(disks, invocation, reports);
    if (!disk) return kExitFailed;
    HeldDiskBackend backend(disks, *disk);
    TerminalWriteWindow window(disk->driveText, invocation.image, reports, progress);
    card::runCardVerify(window, backend);
    progress.clear();
    return reports.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
