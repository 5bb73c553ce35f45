#pragma once
// cardimage write IMAGE E F G: one image onto several cards at once. Every
// card is named and checked before one question names them all; the image is
// read, and unpacked, once, and each card is written and read back in a
// thread of its own at its own pace. A card that fails fails alone; the exit
// status is success only when every card holds the image. cardimage copy
// runs its cards the same way, its image another card read once.

#include "core/transfer/ImageSupply.h"
#include "terminal/CommandLine.h"
#include "terminal/Interruption.h"
#include "terminal/TerminalDisks.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cardterm {

int runWriteOnSeveral(TerminalDisks& disks, const Invocation& invocation);

// cardimage verify IMAGE E F: each card compared with one reading of the
// image, each in a thread of its own, nothing asked and nothing written; the
// exit status is success only when every card holds the image.
int runVerifyOnSeveral(TerminalDisks& disks, const Invocation& invocation);

// A card as the command line named it, its disk held from the question to the open.
struct NamedCard {
    std::string argument;
    HeldDisk disk;
};

// Whether two held disks are one, by the system's number for the disk where
// both have one, else by the system's name.
bool sameDisk(const HeldDisk& a, const HeldDisk& b);

// Every DRIVE argument's card, or nothing after a report for each argument
// that names none, and for each that names a card an earlier one named:
// no card is touched unless every one can be.
std::optional<std::vector<NamedCard>> holdEveryCard(TerminalDisks& disks, const std::vector<std::string>& arguments);

// The one question before the cards are overwritten with `imageName` (IMAGE,
// or the source card's DRIVE), as mayOverwrite() asks it.
bool mayOverwriteAll(const std::string& imageName, bool yes, const std::vector<NamedCard>& cards);

// One reading of an image that every card's transfer takes its image from.
class CardsImage {
public:
    virtual ~CardsImage() = default;
    // Card `index`'s supply, once for each index; see SharedImage::supplyFor().
    virtual std::unique_ptr<card::ImageSupply> supplyFor(std::size_t index) = 0;
};

// The image as each card's write sees it.
struct ImageForCards {
    std::string name;      // IMAGE, or the source card's DRIVE argument
    bool fromCard = false; // another card read as it is copied: no .sha256, its read failures the source's
    bool probe = true;     // each card probed before its first image block (not --no-probe)
    CardsImage& image;
};

// Every card written from `image` at once and followed on standard error,
// after the question: the exit status. `afterCards` is told once every card
// has ended, its lines then said; true when what it made is whole.
int runFromOneReading(TerminalDisks& disks, const Invocation& invocation, std::vector<NamedCard> cards,
                      const ImageForCards& image, Interruption& interruption, const std::function<bool()>& afterCards);

} // namespace cardterm
