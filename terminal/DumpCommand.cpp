#include "Commands.h"

#include "CountingVolumeBackend.h"
#include "ExitStatus.h"
#include "TerminalDumpWindow.h"
#include "TerminalStreams.h"

namespace cardterm {

int runDump(TerminalDisks& disks, const Invocation& invocation) {
    ProgressLine progress(terminalOrNull(stderr));
    MessageLines messages(progress);
    CountingVolumeBackend backend(disks.backend(), progress);
    TerminalDumpWindow window(disks.driveTextFor(invocation.drive), invocation.image, messages);
    card::runCardDump(window, backend);
    progress.clear();
    return messages.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
