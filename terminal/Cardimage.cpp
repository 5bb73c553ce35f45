/*
 * Runs cardimage from its arguments to its exit status. It parses the command line, then hands the
 * Invocation to the command's runner. Info, to-raw and from-raw work on files only and return
 * before any TerminalDisks is made. Every other command gets one TerminalDisks, made once here. An
 * exception that leaves a command is reported on standard error as a failure, and every status,
 * help and usage errors included, passes the check that standard output was delivered.
 */
#include "terminal/Cardimage.h"

#include "terminal/Commands.h"
#include "terminal/ExitStatus.h"
#include "terminal/TerminalText.h"

#include <cstdio>
#include <exception>
#include <variant>

namespace {

int run(const cardterm::Invocation& invocation) {
    using cardterm::Command;
    switch (invocation.command) {
    case Command::Info: return cardterm::runInfo(invocation);
    case Command::ToRaw: return cardterm::runToRaw(invocation);
    case Command::FromRaw: return cardterm::runFromRaw(invocation);
    // These commands fall through to the second switch, which needs the disks made below.
    case Command::List:
    case Command::Dump:
    case Command::Write:
    case Command::Verify:
    case Command::Probe:
    case Command::Copy: break;
    }
    // Only the commands that reach cards start the disk service's connection.
    const std::unique_ptr<cardterm::TerminalDisks> disks = cardterm::makeTerminalDisks();
    switch (invocation.command) {
    case Command::List: return cardterm::runList(*disks, invocation);
    case Command::Dump: return cardterm::runDump(*disks, invocation);
    case Command::Write: return cardterm::runWrite(*disks, invocation);
    case Command::Verify: return cardterm::runVerify(*disks, invocation);
    case Command::Probe: return cardterm::runProbe(*disks, invocation);
    case Command::Copy: return cardterm::runCopy(*disks, invocation);
    default: return cardterm::kExitUsage;
    }
}

// A script that reads the results must not take a lost one for success.
int withResultsDelivered(int status) {
    // A flush that fails and an error flag left by an earlier write both count as lost results.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    cardterm::printText(stderr, "cardimage: the results could not be written to standard output\n");
    // Only a success is turned into a failure; a failure or usage status stands as it was.
    return status == cardterm::kExitSuccess ? cardterm::kExitFailed : status;
}

} // namespace

namespace cardterm {

int runCardimage(int argc, char** argv) {
    const auto parsed = cardterm::parseCommandLine(argc, argv);
    // Help and usage errors were printed during parsing; their status still goes through the
    // delivery check.
    if (const int* status = std::get_if<int>(&parsed)) return withResultsDelivered(*status);
    try {
        return withResultsDelivered(run(std::get<cardterm::Invocation>(parsed)));
    } catch (const std::exception& error) {
        cardterm::printText(stderr, "cardimage: %s\n", error.what());
        return withResultsDelivered(cardterm::kExitFailed);
    }
}

} // namespace cardterm
