#pragma once
// cardimage's commands, each run to its end; each returns the exit status
// (ExitStatus.h).

#include "terminal/CommandLine.h"
#include "terminal/ProgressLine.h"
#include "terminal/ReportLines.h"
#include "terminal/TerminalDisks.h"

#include <optional>
#include <string>

namespace cardterm {

int runList(TerminalDisks& disks);
int runInfo(const Invocation& invocation);
int runDump(TerminalDisks& disks, const Invocation& invocation);
int runWrite(TerminalDisks& disks, const Invocation& invocation);
int runVerify(TerminalDisks& disks, const Invocation& invocation);
int runToRaw(const Invocation& invocation);

// The disk that the command's DRIVE argument names, held for its transfer;
// nothing after the report that it names none.
std::optional<HeldDisk> holdNamedDisk(TerminalDisks& disks, const Invocation& invocation, ReportLines& reports);

int runFromRaw(const Invocation& invocation);

} // namespace cardterm
