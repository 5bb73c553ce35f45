#include "terminal/Commands.h"

#include "terminal/CardSession.h"
#include "terminal/Interruption.h"
#include "terminal/InterruptibleWrite.h"
#include "terminal/SeveralCardsWrite.h"
#include "terminal/TerminalWriteWindow.h"

namespace cardterm {

// Reads only: no question is asked, and nothing is unmounted; a signal ends
// the run at once, and says so.
int runVerify(TerminalDisks& disks, const Invocation& invocation) {
    if (invocation.drives.size() > 1) return runVerifyOnSeveral(disks, invocation);
    Interruption interruption;
    sayCardsUnchanged(interruption);
    return runOnNamedDisk(disks, invocation, noChecks, [&](const CardSession& session) {
        TerminalWriteWindow window(session.disk.driveText, invocation.image, session.reports, session.progress, false,
                                   imageFormOf(invocation));
        card::runCardVerify(window, session.backend);
    });
}

} // namespace cardterm
