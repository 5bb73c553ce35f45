#include "terminal/Commands.h"

#include "core/messages/InterruptionMessages.h"
#include "terminal/CardSession.h"
#include "terminal/Confirmation.h"
#include "terminal/Interruption.h"
#include "terminal/InterruptibleWrite.h"
#include "terminal/SeveralCardsWrite.h"
#include "terminal/TerminalProbeWindow.h"
#include "terminal/TerminalText.h"
#include "terminal/TerminalWriteWindow.h"
#include "terminal/WriteChecks.h"

#include <atomic>

namespace cardterm {

int runWrite(TerminalDisks& disks, const Invocation& invocation) {
    if (invocation.drives.size() > 1) return runWriteOnSeveral(disks, invocation);
    // Until the card is open for writing a signal ends the run at once, the
    // card as it was; from then on it stops the write between pieces.
    Interruption interruption;
    sayCardsUnchanged(interruption);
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
    std::atomic<bool> startLeftBlank{false};
    bool done = false;
    const int status = runOnNamedDisk(disks, invocation, checks, [&](const CardSession& session) {
        TerminalWriteWindow window(session.disk.driveText, invocation.image, session.reports, session.progress,
                                   true, imageFormOf(invocation));
        InterruptibleBackend backend(session.backend, interruption, startLeftBlank);
        TerminalProbeWindow probe(session.progress, [&] { return interruption.stopRequested(); }, "probing ");
        if (!invocation.noProbe) window.probeWith(&probe);
        done = card::runCardWrite(window, backend).isDone();
    });
    const std::optional<int> signal = interruption.stopSignal();
    if (!signal) return status;
    using Left = card::LeftByInterruption;
    const Left left = done ? Left::CardHoldsImage : startLeftBlank ? Left::CardStartBlank : Left::CardUnchanged;
    writeText(stderr, "cardimage: " + card::interruptionText(*signal, left) + "\n");
    return 128 + *signal;
}

} // namespace cardterm
