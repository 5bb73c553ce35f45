/*
 * Runs the dump command: it settles the packing of the image to be made, refuses before any card
 * is touched when that packing cannot be made, then dumps the named card through a terminal
 * window. The Interruption is set up before any file of the dump exists, so a signal at any moment
 * says what the dump left. That is judged from the DumpFiles state that the window shares.
 */
#include "terminal/Commands.h"

#include "core/messages/InterruptionMessages.h"
#include "core/system/FileSystem.h"
#include "terminal/CardSession.h"
#include "terminal/Interruption.h"
#include "terminal/PackingByName.h"
#include "terminal/PackingRefusal.h"
#include "terminal/TerminalDumpWindow.h"

namespace cardterm {

// Judges what an interrupted dump left from how many names changed. None means only a partial
// file, which is deleted here if it was made. One leaves the raw dump, and two or more mean the
// image is whole.
card::LeftByInterruption leftByInterruptedDump(const DumpFiles& files) {
    using Left = card::LeftByInterruption;
    switch (files.namesChanged.load()) {
    case 0:
        if (!files.fileMade) return Left::DumpNothingMade;
        card::deleteFile(files.imagePath);
        return Left::DumpPartRemoved;
    case 1: return Left::DumpRawDumpLeft;
    default: return Left::DumpImageWhole;
    }
}

int runDump(TerminalDisks& disks, const Invocation& asGiven) {
    const card::Result<card::Compression> packing = packingOfImageMade(asGiven);
    if (!packing.ok()) {
        printReport(packing.report());
        return kExitFailed;
    }
    // A copy of the invocation given, so that the settled packing replaces the one asked for and
    // packingRefusal judges the settled one.
    Invocation invocation = asGiven;
    invocation.packing = packing.value();
    if (const card::Refusal refusal = packingRefusal(invocation)) {
        printReport(*refusal);
        return kExitFailed;
    }
    DumpFiles files{invocation.image};
    // Made before any file of the dump's: no moment without it.
    Interruption interruption;
    interruption.sayWhatIsLeft([&](int signal) {
        return card::interruptionText(signal, leftByInterruptedDump(files), invocation.image);
    });
    return runOnNamedDisk(disks, invocation, noChecks, [&](const CardSession& session) {
        TerminalDumpWindow window(session.disk.driveText, files, session.reports, session.progress, interruption);
        // The checksum file is made only when the invocation asks for sha256.
        const auto checksum = invocation.sha256 ? card::DumpChecksum::Sha256File : card::DumpChecksum::None;
        card::runCardDump(window, session.backend, {invocation.packing, invocation.packLevel}, checksum);
    });
}

} // namespace cardterm
