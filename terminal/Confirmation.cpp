/*
 * Asks before a card is overwritten or probed. Every question and notice goes to standard error,
 * and the answer is one line read from standard input. Only y or yes counts as agreement, in any
 * case and with spaces anywhere in it. --yes skips the question and prints a notice only when
 * standard error is a terminal. Without --yes and with no terminal on standard input, the command
 * is refused rather than left waiting for an answer.
 */
#include "terminal/Confirmation.h"

#include "core/messages/ProbeMessages.h"
#include "core/text/ShownText.h"
#include "terminal/TerminalStreams.h"
#include "terminal/TerminalText.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <vector>

namespace cardterm {
namespace {

// Drops every whitespace character, not just those at the ends: " Y e s " becomes "yes".
std::string lowerTrimmed(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// The answer on standard input: true only for a "y" or "yes".
bool answeredYes() {
    // The question ends without a newline, so the stream is flushed before the read waits.
    std::fflush(stderr);
    std::string answer;
    // End of input or a read error counts as no; the newline finishes the line the unanswered
    // question left open.
    if (!std::getline(std::cin, answer)) {
        printText(stderr, "\n");
        return false;
    }
    const std::string word = lowerTrimmed(answer);
    return word == "y" || word == "yes";
}

} // namespace

// Both the drive line and the path are printed with their control characters shown.
bool confirmOverwrite(const std::string& imagePath, const std::string& driveLine) {
    printText(stderr, "Everything on %s\nis overwritten with %s. Write? [y/N] ", card::withControlsShown(driveLine).c_str(),
                 card::withControlsShown(imagePath).c_str());
    return answeredYes();
}

// The count, each drive on its own indented line, then the one question for all of them.
bool confirmOverwriteAll(const std::string& imagePath, const std::vector<std::string>& driveLines) {
    printText(stderr, "Everything on each of these %zu cards\n", driveLines.size());
    for (const std::string& line : driveLines) printText(stderr, "  %s\n", card::withControlsShown(line).c_str());
    printText(stderr, "is overwritten with %s. Write? [y/N] ", card::withControlsShown(imagePath).c_str());
    return answeredYes();
}

// driveLines must not be empty: a single entry is named by its front line.
bool mayOverwrite(const std::string& imagePath, bool yes, const std::vector<std::string>& driveLines) {
    const std::string shownImage = card::withControlsShown(imagePath);
    const bool several = driveLines.size() > 1;
    // One disk by its line; several by their count, their lines below.
    const std::string named =
        several ? std::to_string(driveLines.size()) + " cards" : card::withControlsShown(driveLines.front());
    if (yes) {
        // With --yes and standard error not a terminal, the write goes ahead with nothing printed.
        if (!isTerminal(stderr)) return true;
        printText(stderr, "Writing %s onto %s\n", shownImage.c_str(), named.c_str());
        if (several) {
            for (const std::string& line : driveLines) printText(stderr, "  %s\n", card::withControlsShown(line).c_str());
        }
        return true;
    }
    // Standard input decides here, not standard error, because the answer would be read from it.
    if (!isTerminal(stdin)) {
        printText(stderr, "cardimage: not writing %s onto %s: there is no terminal to confirm it on; give --yes\n",
                     shownImage.c_str(), named.c_str());
        return false;
    }
    if (several ? confirmOverwriteAll(imagePath, driveLines) : confirmOverwrite(imagePath, driveLines.front())) {
        return true;
    }
    // A declined question, or end of input, ends with this notice and a refusal.
    printText(stderr, "cardimage: nothing written\n");
    return false;
}

// Follows the same order as mayOverwrite: --yes first, then a terminal on standard input, then the
// question.
bool mayProbe(bool yes, bool destructive, const std::string& driveLine) {
    if (yes) {
        if (isTerminal(stderr)) printText(stderr, "%s\n", card::probeAnnouncement(driveLine).c_str());
        return true;
    }
    if (!isTerminal(stdin)) {
        printText(stderr, "%s\n", card::probeNotConfirmedText(driveLine).c_str());
        return false;
    }
    // The question text depends on destructive, since that run leaves the test blocks on the card.
    printText(stderr, "%s", card::probeQuestion(driveLine, destructive).c_str());
    if (answeredYes()) return true;
    printText(stderr, "%s\n", card::kProbeDeclinedText);
    return false;
}

} // namespace cardterm
