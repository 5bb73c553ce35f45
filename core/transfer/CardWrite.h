#pragma once
// The card write: checks an image file's header and writes its blocks onto the
// card's raw volume in order, telling its progress block by block; then reads
// them back from the card and compares them before calling it done. The
// image's first MiB goes onto the card last of all (see
// core/card/CardStartWrittenLast.h): the card's start is blank while every
// other block is written and read back, and only then is the image's start
// written and read back, so that a write stopped at any moment leaves the
// card as it was, blank at its start, or holding the image.

#include "core/image/ImageJudgement.h"
#include "core/transfer/CardProbe.h"
#include "core/transfer/TransferWindow.h"

#include <cstdint>
#include <optional>
#include <string>

namespace card {

class VolumeBackend;

// What the card write needs of the writer's window besides progress and reports.
// Every call is made on the thread that runs the write or the verify.
class WriteWindow : public TransferWindow {
public:
    // The full path confirmed last in the open dialog; empty before the first.
    virtual std::string confirmedImagePath() = 0;
    // Shows the open dialog; true when the user confirmed an existing file.
    virtual bool showOpenDialog() = 0;
    // Whether the image file was compared with its .sha256 already, before
    // the card was opened (cardimage does so before it asks); otherwise the
    // transfer compares them before it writes or reads a block of the card.
    virtual bool imageChecksumCheckedBefore() { return false; }
    // Whether an image file that ends before its announced blocks fails the
    // transfer. The windows warn and write on: the blocks as far as they go,
    // the image's start, and "done". Where a script reads the outcome
    // (cardimage) the write ends failed instead, with the image's start not
    // written: the card is left blank at its start, or as it was; and a
    // verify ends failed even where the card matches the image as far as it
    // goes. This is the one place that decides it.
    virtual bool shortImageFails() { return false; }
    // Whether the image file holds a header or is a raw image (cardimage
    // --raw); the windows take images with a header only.
    virtual ImageForm imageForm() { return ImageForm::Headed; }
    // Whether a .sha256 file beside the image names its digest: an image
    // that is no file (another card read as it is copied) has none.
    virtual bool checksumFileBeside() { return true; }
    // Where the write probes the card before its first image block (see
    // CardProbe.h), the probe's window; nothing where it does not (the
    // windows). The card's start is made blank first, so a stop during the
    // probe leaves it blank, never half stamped under an old file system,
    // and a card found to hold less than it claims is refused (CardHoldsLess)
    // before the image reaches it, blank at its start.
    virtual ProbeWindow* cardProbe() { return nullptr; }
};

// The writer's bar moves once per this many blocks.
inline constexpr std::int32_t kBlocksPerBarStep = 100;

// The bar's position at block b of an image of blockCount blocks, 0 to 100;
// 0 for a count of 0 or less.
int progressPosition(std::int32_t block, std::int32_t blockCount);

class ImageSupply;

// Runs the whole write; its end, also given to the window, is returned.
TransferReport runCardWrite(WriteWindow& window, VolumeBackend& backend);
// The same with the image taken from `image` (one of several cards written
// from one reading of the image, see SharedImage), which stays the caller's.
TransferReport runCardWriteFrom(WriteWindow& window, VolumeBackend& backend, ImageSupply& image);

// Compares the card with the image as the write's read back does, writing
// nothing: the card is opened for reading, with nothing unmounted, and the
// image's blocks are taken as the write would put them on the card. Every
// end is given to the window and returned, CardDone when the card holds the image.
TransferReport runCardVerify(WriteWindow& window, VolumeBackend& backend);
// The same with the image taken from `image` (one of several cards compared
// with one reading of the image, see SharedImage).
TransferReport runCardVerifyFrom(WriteWindow& window, VolumeBackend& backend, ImageSupply& image);

} // namespace card
