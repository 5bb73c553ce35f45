#pragma once
// A card write that leaves no card half-written that a system would mount.
// The card's first MiB holds its partition table and the first file
// system's boot sector: written first, as a plain write in order does, a
// write that stops halfway (a pulled card, a killed program, a damaged image
// found at its end) leaves a card whose new table points into old contents.
// Here the image's first MiB is held back: the card's own is made blank
// before the first block beyond it goes to the card, and the image's is
// written last (writeCardStart()), once every other block is on the card and
// the write has read them back. After any failure the card's start stays
// blank, and the user sees a blank card to write again.

#include "core/card/ForwardingDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace card {

// The card's start held back: a MiB, where partitioning tools put the first
// partition, so that the table and the boot sectors before it lie inside.
inline constexpr std::size_t kCardStartBytes = 1024 * 1024;
inline constexpr std::int64_t kCardStartBlocks = kCardStartBytes / kBlockSize;

class CardStartWrittenLast final : public ForwardingDevice {
public:
    explicit CardStartWrittenLast(std::unique_ptr<DeviceHandle> card);
    ~CardStartWrittenLast() override;

    // A block of the card's start is held; the first block beyond it blanks
    // the card's start before it is written.
    BlockWrite writeBlock(const Block& buffer) override;
    // As writeBlock() block by block: those of the card's start held, the
    // rest handed on in one piece, of which the card may take only some.
    BlocksWritten writeBlocks(std::span<const Block> blocks) override;
    // flushToMedium() pushes every block but the held start to the card.
    // The held start written and pushed to the card; nothing to do when the
    // write gave none, or it is on the card already.
    long writeCardStart() override;
    std::uint64_t blankStartBytes() const override { return startOnCard_ == 0 ? blankedBytes_ : 0; }
    // The card's start blank again, where it was blanked or written here.
    long blankCardStart() override;
    // The card's first `bytes` (its whole start at most) blank now, as the
    // first block beyond the start would blank it; each call blanks them
    // again, and the next block handed on goes right behind them (see
    // DeviceHandle::writeAt).
    long blankStartAhead(std::uint64_t bytes) override;

private:
    struct StartBytes;
    std::size_t holdStart(std::span<const Block> blocks);
    BlockWrite blankBeforeTheRest();
    std::span<const std::uint8_t> blankStart(std::size_t bytes);
    // The blocks of the card's start that the write gave.
    std::size_t heldBytes() const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(position_, kCardStartBytes));
    }

    std::unique_ptr<StartBytes> held_;  // the image's start, as the write gave it
    std::unique_ptr<StartBytes> blank_; // zeros, made when first needed
    std::uint64_t position_ = 0;
    std::size_t blankedBytes_ = 0; // of the card's start, made blank here
    std::size_t startOnCard_ = 0; // how much of what is held was written out
    bool startWriteTried_ = false; // the card's start may hold some of the image's
};

} // namespace card
