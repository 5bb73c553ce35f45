#include "Commands.h"

#include "CountingVolumeBackend.h"
#include "ExitStatus.h"
#include "TerminalStreams.h"
#include "TerminalWriteWindow.h"

namespace cardterm {

// Reads only: no question is asked, and nothing is unmounted.
int runVerify(TerminalDisks& disks, const Invocation& invocation) {
    ProgressLine progress(terminalOrNull(stderr));
    MessageLines messages(progress);
    const std::optional<HeldDisk> disk = holdNamedDisk(disks, invocation, messages);
    if (!disk) return kExitFailed;
    takeTotalFromImage(progress, invocation.image);
    HeldDiskBackend heldDisk(disks, *disk);
    CountingVolumeBackend backend(heldDisk, progress);
    TerminalWriteWindow window(disk->driveText, invocation.image, messages, progress);
    card::runCardVerify(window, backend);
    progress.clear();
    return messages.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
