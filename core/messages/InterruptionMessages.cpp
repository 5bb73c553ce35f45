/*
 * Builds the one line printed after a signal ended a transfer. signalText names the signal, and
 * interruptionText puts "interrupted by" and that name before a clause chosen by what the transfer
 * left. Where the clause names a file, the path is given with its control characters shown.
 */
#include "core/messages/InterruptionMessages.h"

#include "core/text/ShownText.h"

namespace card {
namespace {

// POSIX's numbers, the same on every platform the programs run on; Windows
// has no SIGHUP of its own.
std::string signalText(int signalNumber) {
    // Only 1, 2 and 15 get a name, and these are POSIX's numbers on every platform. Any other
    // number, say 9, comes out as "signal 9".
    switch (signalNumber) {
    case 1: return "a closed terminal (SIGHUP)";
    case 2: return "Ctrl-C (SIGINT)";
    case 15: return "a termination (SIGTERM)";
    default: return "signal " + std::to_string(signalNumber);
    }
}

} // namespace

std::string interruptionText(int signalNumber, LeftByInterruption left, const std::string& imagePath) {
    const std::string by = "interrupted by " + signalText(signalNumber);
    // This is computed once for every case, but only the Dump and Output clauses use it.
    const std::string image = withControlsShown(imagePath);
    switch (left) {
    case LeftByInterruption::CardUnchanged: return by + ": nothing on the card changed";
    case LeftByInterruption::CardStartBlank: return by + ": the card's start is blank; write the image again";
    case LeftByInterruption::CardHoldsImage: return by + " as the write ended: the card holds the image, read back";
    case LeftByInterruption::CardsNotAllDone:
        return by + ": each card not done is blank at its start, or as it was; write the image again onto it";
    case LeftByInterruption::CardsHoldImage: return by + " as the write ended: every card holds the image, read back";
    case LeftByInterruption::DumpNothingMade: return by + " before the card was read: no file was made";
    case LeftByInterruption::DumpPartRemoved:
        return by + " while the card was read: no image was made, and the part read was removed (" + image + ")";
    case LeftByInterruption::DumpRawDumpLeft:
        // The raw dump's name is the shown image name with "_t" added, so "card.kelpt" gives
        // "card.kelpt_t".
        return by + " while the image was built: " + image + " was not made; " + image +
               "_t holds the card's whole raw dump, without a header";
    case LeftByInterruption::DumpImageWhole: return by + " as the dump ended: " + image + " is whole";
    case LeftByInterruption::OutputNotMade:
        return by + ": " + image + " was not made; what was under its name before is still there";
    case LeftByInterruption::OutputWhole: return by + " as the conversion ended: " + image + " is whole";
    }
    // Reached only for a value outside the enumerators. The reader still learns which signal it
    // was.
    return by;
}

} // namespace card
