#include "terminal/Commands.h"

#include "terminal/CardSession.h"
#include "terminal/Confirmation.h"
#include "terminal/SeveralCardsWrite.h"
#include "terminal/TerminalWriteWindow.h"
#include "terminal/WriteChecks.h"

namespace cardterm {

int runWrite(TerminalDisks& disks, const Invocation& invocation) {
    if (invocation.drives.size() > 1) return runWriteOnSeveral(disks, invocation);
    const auto checks = [&](const HeldDisk& disk, ReportLines& reports) {
        if (disk.driveLine.empty()) {
            reports.show(card::reportOf(card::Report::DriveOpenError));
            return false;
        }
        // Nothing is asked or written unless the card's disk can be named: a
        // letter that names no disk now might name one a moment later.
        const DiskForImage target{"", disk.sizeBytes};
        return imageFitsTheDisks(invocation.image, std::span(&target, 1), imageFormOf(invocation)) &&
               mayOverwrite(invocation.image, invocation.yes, {disk.driveLine});
    };
    return runOnNamedDisk(disks, invocation, checks, [&](const CardSession& session) {
        TerminalWriteWindow window(session.disk.driveText, invocation.image, session.reports, session.progress,
                                   true, imageFormOf(invocation));
        card::runCardWrite(window, session.backend);
    });
}

} // namespace cardterm
