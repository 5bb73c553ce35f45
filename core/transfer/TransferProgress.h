#pragma once
// How far a transfer is, as a value: the windows turn it into their label and
// bar, the terminal into its progress line. A transfer tells it after every
// block, and names what else happened on its way (the image opened, its size
// read, a phase begun); what a view draws of it is up to the view.

#include <cstdint>
#include <optional>

namespace card {

enum class TransferPhase {
    Reading,   // the dump's first pass: the card into the image file, headerless
    Copying,   // the dump's second pass: what is left, once the card has ended, of the raw dump's copy into the image
    Writing,   // the image onto the card
    Verifying, // the card read back and compared with the image
};

enum class ProgressEvent {
    ImageOpened,  // the image file of a write or a verify is open; its size is not read yet
    SizeKnown,    // the image's block count, read from its header; no block done yet
    PhaseStarted, // a later phase begins (the read back, the dump's copy), of this many blocks
    Blocks,       // blocks done in the phase
};

struct TransferProgress {
    ProgressEvent event = ProgressEvent::Blocks;
    TransferPhase phase = TransferPhase::Reading;
    std::int64_t blocksDone = 0;
    // Nothing while the image's size is not read, and while the dump reads a
    // card whose size the system does not tell.
    std::optional<std::int64_t> blocksInAll;

    static TransferProgress imageOpened(TransferPhase phase) {
        return {ProgressEvent::ImageOpened, phase, 0, std::nullopt};
    }
    static TransferProgress sizeKnown(TransferPhase phase, std::int64_t blocksInAll) {
        return {ProgressEvent::SizeKnown, phase, 0, blocksInAll};
    }
    static TransferProgress phaseStarted(TransferPhase phase, std::int64_t blocksInAll) {
        return {ProgressEvent::PhaseStarted, phase, 0, blocksInAll};
    }
    static TransferProgress blocks(TransferPhase phase, std::int64_t blocksDone,
                                   std::optional<std::int64_t> blocksInAll) {
        return {ProgressEvent::Blocks, phase, blocksDone, blocksInAll};
    }

    friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

} // namespace card
