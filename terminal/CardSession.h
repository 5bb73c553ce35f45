#pragma once
// What every command on a card shares, said once: the progress line and the
// report lines on the terminal, the disk the command line names held from
// the question to the open, and the exit status from how the transfer ended.
//
//   return runOnNamedDisk(disks, invocation, noChecks, [&](const CardSession& session) {
//       TerminalWriteWindow window(session.disk.driveText, invocation.image, session.reports, session.progress);
//       card::runCardVerify(window, session.backend);
//   });

#include "terminal/CommandLine.h"
#include "terminal/ExitStatus.h"
#include "terminal/ProgressLine.h"
#include "terminal/ReportLines.h"
#include "terminal/TerminalDisks.h"
#include "terminal/TerminalStreams.h"

#include <optional>

namespace cardterm {

// The disk that the command's DRIVE argument names, held for its transfer;
// nothing after the report that it names none.
std::optional<HeldDisk> holdNamedDisk(TerminalDisks& disks, const Invocation& invocation, ReportLines& reports);

struct CardSession {
    const HeldDisk& disk;
    card::VolumeBackend& backend; // opens only the held disk
    ReportLines& reports;
    ProgressLine& progress;
};

// A command's checks of the held disk before it is opened: false after the
// report of what refused it.
inline bool noChecks(const HeldDisk&, ReportLines&) { return true; }

template <typename Checks, typename Transfer>
int runOnNamedDisk(TerminalDisks& disks, const Invocation& invocation, Checks checksBeforeOpen, Transfer transfer) {
    ProgressLine progress = ProgressLine::onStandardError(invocation.progress);
    ReportLines reports(progress);
    const std::optional<HeldDisk> disk = holdNamedDisk(disks, invocation, reports);
    if (!disk || !checksBeforeOpen(*disk, reports)) return kExitFailed;
    HeldDiskBackend backend(disks, *disk);
    transfer(CardSession{*disk, backend, reports, progress});
    progress.clear();
    return reports.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
