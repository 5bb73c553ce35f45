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
    takeTotalFromImage(progress, invocation.image);
    CountingVolumeBackend backend(disks.backend(), progress);
    TerminalWriteWindow window(disks.driveTextFor(invocation.drive), invocation.image, messages, progress);
    card::runCardVerify(window, backend);
    progress.clear();
    return messages.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
