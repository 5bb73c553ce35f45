#include "core/card/CardStartWrittenLast.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace card {

// Aligned for writes past the system's cache.
struct alignas(kReadBackAlignment) CardStartWrittenLast::StartBytes {
    std::array<std::uint8_t, kCardStartBytes> bytes;
};

CardStartWrittenLast::CardStartWrittenLast(std::unique_ptr<DeviceHandle> card) : card_(std::move(card)) {}

CardStartWrittenLast::~CardStartWrittenLast() = default;

BlockWrite CardStartWrittenLast::writeBlock(const Block& buffer) {
    if (position_ < kCardStartBytes) {
        if (!held_) held_ = std::make_unique_for_overwrite<StartBytes>();
        std::memcpy(held_->bytes.data() + position_, buffer.data(), buffer.size());
        position_ += buffer.size();
        return {true, 0};
    }
    if (!startBlanked_) {
        // Pushed to the card before anything beyond it: a card stopped from
        // here on has no table pointing into a file system half written.
        const BlockWrite blanked = card_->writeAt(0, blankStart(kCardStartBytes));
        if (!blanked.ok) return blanked;
        startBlanked_ = true;
    }
    position_ += buffer.size();
    return card_->writeBlock(buffer);
}

long CardStartWrittenLast::flushToMedium() {
    if (const long error = card_->flushToMedium(); error != 0) return error;
    if (heldBytes() == startOnCard_) return 0;
    startWriteTried_ = true;
    const BlockWrite written = card_->writeAt(0, std::span<const std::uint8_t>(held_->bytes).first(heldBytes()));
    if (!written.ok) return written.errorNumber;
    startOnCard_ = heldBytes();
    return 0;
}

long CardStartWrittenLast::blankCardStart() {
    // A held start whose write failed may lie on the card in part; one never
    // tried left the card's start as it was.
    const std::size_t bytes = startBlanked_ ? kCardStartBytes : startWriteTried_ ? heldBytes() : 0;
    if (bytes == 0) return 0;
    const BlockWrite blanked = card_->writeAt(0, blankStart(bytes));
    return blanked.ok ? 0 : blanked.errorNumber;
}

std::span<const std::uint8_t> CardStartWrittenLast::blankStart(std::size_t bytes) {
    if (!blank_) blank_ = std::make_unique<StartBytes>(); // value-initialised: zeros
    return std::span<const std::uint8_t>(blank_->bytes).first(bytes);
}

} // namespace card
