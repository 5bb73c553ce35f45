#include "terminal/Commands.h"

#include "terminal/CardSession.h"
#include "terminal/Interruption.h"
#include "terminal/PackingByName.h"
#include "terminal/PackingRefusal.h"
#include "terminal/TerminalDumpWindow.h"

namespace cardterm {

int runDump(TerminalDisks& disks, const Invocation& asGiven) {
    const card::Result<card::Compression> packing = dumpPackingOf(asGiven);
    if (!packing.ok()) {
        printReport(packing.report());
        return kExitFailed;
    }
    Invocation invocation = asGiven;
    invocation.packing = packing.value();
    if (const card::Refusal refusal = packingRefusal(invocation)) {
        printReport(*refusal);
        return kExitFailed;
    }
    return runOnNamedDisk(disks, invocation, noChecks, [&](const CardSession& session) {
        // Made before any file of the dump's: no moment without it.
        DeletedOnInterruption leftFiles;
        TerminalDumpWindow window(session.disk.driveText, invocation.image, session.reports, session.progress,
                                  leftFiles);
        const auto checksum = invocation.sha256 ? card::DumpChecksum::Sha256File : card::DumpChecksum::None;
        card::runCardDump(window, session.backend, {invocation.packing, invocation.packLevel}, checksum);
    });
}

} // namespace cardterm
