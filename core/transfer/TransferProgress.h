#pragma once
// How far a transfer is, as a value: the windows turn it into their label and
// bar, the terminal into its progress line. A transfer tells it after every
// block; what a view draws of it is up to the view.

#include <cstdint>
#include <optional>

namespace card {

enum class TransferPhase {
    Reading,   // the dump's first pass: the card into the image file, headerless
    Copying,   // the dump's second pass: the raw dump into the image behind its header
    Writing,   // the image onto the card
    Verifying, // the card read back and compared with the image
};

struct TransferProgress {
    TransferPhase phase = TransferPhase::Reading;
    std::int64_t blocksDone = 0;
    // Nothing while the dump reads a card whose size the system does not tell.
    std::optional<std::int64_t> blocksInAll;

    friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

} // namespace card
