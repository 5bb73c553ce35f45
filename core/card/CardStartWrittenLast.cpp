#include "core/card/CardStartWrittenLast.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace card {

// Aligned for writes past the system's cache.
struct alignas(kRequestAlignment) CardStartWrittenLast::StartBytes {
    std::array<std::uint8_t, kCardStartBytes> bytes;
};

CardStartWrittenLast::CardStartWrittenLast(std::unique_ptr<DeviceHandle> card) : ForwardingDevice(std::move(card)) {}

CardStartWrittenLast::~CardStartWrittenLast() = default;

BlockWrite CardStartWrittenLast::writeBlock(const Block& buffer) { return writeBlocks(std::span(&buffer, 1)).stop; }

BlocksWritten CardStartWrittenLast::writeBlocks(std::span<const Block> blocks) {
    const std::size_t held = holdStart(blocks);
    if (held == blocks.size()) return {held, {true, 0}};
    if (const BlockWrite blanked = blankBeforeTheRest(); !blanked.ok) return {held, blanked};
    const BlocksWritten written = device().writeBlocks(blocks.subspan(held));
    // The block that failed was handed over too, as writeBlock() hands it.
    position_ += (written.blocks + (written.stop.ok ? 0 : 1)) * kBlockSize;
    return {held + written.blocks, written.stop};
}

// The leading blocks that lie within the card's start, kept in one piece;
// how many.
std::size_t CardStartWrittenLast::holdStart(std::span<const Block> blocks) {
    if (position_ >= kCardStartBytes || blocks.empty()) return 0;
    if (!held_) held_ = std::make_unique_for_overwrite<StartBytes>();
    const auto room = static_cast<std::size_t>((kCardStartBytes - position_) / kBlockSize);
    const std::size_t count = std::min(room, blocks.size());
    std::memcpy(held_->bytes.data() + position_, blocks.front().data(), count * kBlockSize);
    position_ += count * kBlockSize;
    return count;
}

// Pushed to the card before anything beyond it: a card stopped from here on
// has no table pointing into a file system half written.
BlockWrite CardStartWrittenLast::blankBeforeTheRest() {
    if (blankedBytes_ == kCardStartBytes) return {true, 0};
    const long error = blankStartAhead(kCardStartBytes);
    return {error == 0, error};
}

long CardStartWrittenLast::blankStartAhead(std::uint64_t bytes) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kCardStartBytes));
    if (count == 0) return 0;
    const BlockWrite blanked = device().writeAt(0, blankStart(count));
    if (!blanked.ok) return blanked.errorNumber;
    blankedBytes_ = std::max(blankedBytes_, count);
    return 0;
}

long CardStartWrittenLast::writeCardStart() {
    if (heldBytes() == startOnCard_) return 0;
    startWriteTried_ = true;
    const BlockWrite written = device().writeAt(0, std::span<const std::uint8_t>(held_->bytes).first(heldBytes()));
    if (!written.ok) return written.errorNumber;
    startOnCard_ = heldBytes();
    return 0;
}

long CardStartWrittenLast::blankCardStart() {
    // A held start whose write failed may lie on the card in part; one never
    // tried left the card's start as it was.
    const std::size_t bytes = std::max(blankedBytes_, startWriteTried_ ? heldBytes() : std::size_t{0});
    if (bytes == 0) return 0;
    const BlockWrite blanked = device().writeAt(0, blankStart(bytes));
    return blanked.ok ? 0 : blanked.errorNumber;
}

std::span<const std::uint8_t> CardStartWrittenLast::blankStart(std::size_t bytes) {
    if (!blank_) blank_ = std::make_unique<StartBytes>(); // value-initialised: zeros
    return std::span<const std::uint8_t>(blank_->bytes).first(bytes);
}

} // namespace card
