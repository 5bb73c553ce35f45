#include "terminal/Commands.h"

#include "terminal/CardSession.h"
#include "terminal/TerminalWriteWindow.h"

namespace cardterm {

// Reads only: no question is asked, and nothing is unmounted.
int runVerify(TerminalDisks& disks, const Invocation& invocation) {
    return runOnNamedDisk(disks, invocation, noChecks, [&](const CardSession& session) {
        TerminalWriteWindow window(session.disk.driveText, invocation.image, session.reports, session.progress, false,
                                   imageFormOf(invocation));
        card::runCardVerify(window, session.backend);
    });
}

} // namespace cardterm
