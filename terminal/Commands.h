#pragma once
// cardimage's commands, each run to its end; each returns the exit status
// (ExitStatus.h).

#include "CommandLine.h"
#include "MessageLines.h"
#include "ProgressLine.h"
#include "TerminalDisks.h"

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
std::optional<HeldDisk> holdNamedDisk(TerminalDisks& disks, const Invocation& invocation, MessageLines& messages);

// The write and the verify count the image's blocks, not the card's: they stop
// at the image's end.
void takeTotalFromImage(ProgressLine& progress, const std::string& imagePath);
int runFromRaw(const Invocation& invocation);

} // namespace cardterm
