#pragma once
// The line the terminal prints when a signal (Ctrl-C, a closed terminal, a
// termination) ended a transfer: how it was interrupted, and what it left
// on the card or under the image's name, so that the person knows what to
// do next.

#include <string>

namespace card {

// What an interrupted transfer left, as found when it ended.
enum class LeftByInterruption {
    CardUnchanged,      // a verify, or a write before anything reached the card
    CardStartBlank,     // a write stopped: the card's start blank
    CardHoldsImage,     // a write that had written and read back the whole image
    CardsNotAllDone,    // several cards: those not done blank at their start, or as they were
    CardsHoldImage,     // several cards, every one done
    DumpNothingMade,    // before the dump made its file
    DumpPartRemoved,    // the dump's first pass: the part read deleted from under the name
    DumpRawDumpLeft,    // the second pass: no image, the whole card under the temporary name
    DumpImageWhole,     // the image whole under its name
    OutputNotMade,      // a conversion's output: nothing new under its name
    OutputWhole,        // a conversion's output whole under its name
};

// "interrupted by Ctrl-C (SIGINT): the card's start is blank; write the image
// again", without the program's name. `signalNumber` is POSIX's (1 SIGHUP,
// 2 SIGINT, 15 SIGTERM); `imagePath` is the dump's image or the conversion's
// output, as it was given.
std::string interruptionText(int signalNumber, LeftByInterruption left, const std::string& imagePath = "");

} // namespace card
