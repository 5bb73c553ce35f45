#include "Commands.h"

#include "CardVolume.h"
#include "CountingVolumeBackend.h"
#include "ExitStatus.h"
#include "TerminalDumpWindow.h"
#include "TerminalStreams.h"

namespace cardterm {

std::optional<HeldDisk> holdNamedDisk(TerminalDisks& disks, const Invocation& invocation, MessageLines& messages) {
    std::optional<HeldDisk> disk = disks.holdDisk(invocation.drive);
    if (!disk) messages.showMessage(card::kTextDriveOpenError, card::kCaptionError);
    return disk;
}

int runDump(TerminalDisks& disks, const Invocation& invocation) {
    ProgressLine progress(terminalOrNull(stderr));
    MessageLines messages(progress);
    const std::optional<HeldDisk> disk = holdNamedDisk(disks, invocation, messages);
    if (!disk) return kExitFailed;
    HeldDiskBackend heldDisk(disks, *disk);
    CountingVolumeBackend backend(heldDisk, progress);
    TerminalDumpWindow window(disk->driveText, invocation.image, messages);
    card::runCardDump(window, backend);
    progress.clear();
    return messages.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
