#pragma once
// cardimage's commands, each run to its end; each returns the exit status
// (ExitStatus.h).

#include "terminal/CommandLine.h"
#include "terminal/TerminalDisks.h"

namespace cardterm {

int runList(TerminalDisks& disks, const Invocation& invocation);
int runInfo(const Invocation& invocation);
int runDump(TerminalDisks& disks, const Invocation& invocation);
int runWrite(TerminalDisks& disks, const Invocation& invocation);
int runVerify(TerminalDisks& disks, const Invocation& invocation);
int runProbe(TerminalDisks& disks, const Invocation& invocation);
int runCopy(TerminalDisks& disks, const Invocation& invocation);
int runToRaw(const Invocation& invocation);

int runFromRaw(const Invocation& invocation);

} // namespace cardterm
