#pragma once
// A raw card image (the card's blocks alone, no header, as other card tools
// make them) as the source of an image's bytes: the header its size calls
// for, then the raw image's own bytes. The write, the verify and the reading
// for several cards take it as any image, and nothing is made on disk for it.

#include "core/image/ImageHeader.h"
#include "core/image/ImageSource.h"
#include "core/report/Result.h"

#include <cstdint>
#include <memory>

namespace card {

class RawImageSource : public ImageSource {
public:
    // `raw` gives the raw image's bytes (unpacked already where it was
    // packed), from its first, and is owned by the source from now on; it
    // must not be null. `blockCount` is what rawImageBlocks() found.
    RawImageSource(std::unique_ptr<ImageSource> raw, std::int32_t blockCount)
        : raw_(std::move(raw)), header_(ImageHeader::forBlockCount(blockCount).encode()) {}

    SourceRead read(std::span<std::uint8_t> bytes) override;
    bool rewind() override;
    bool everyPartChecked() const override { return raw_->everyPartChecked(); }
    // The header's bytes plus the raw image's; nothing where `raw` does not
    // know its own.
    std::optional<std::uint64_t> byteCount() override;

private:
    std::unique_ptr<ImageSource> raw_;
    std::array<std::uint8_t, kHeaderSize> header_;
    std::size_t headerGiven_ = 0; // of header_, before the raw image's bytes
};

// How many blocks the raw image `raw` gives holds: its size where the source
// knows it, else counted by reading it to its end (a packed raw image is so
// unpacked once), after which it is back at its first byte. Refused when its
// size is not a whole number of blocks (the count is its bytes), when a
// header cannot count them, or when it cannot be read to its end or placed
// back at its first byte.
Result<std::int32_t> rawImageBlocks(ImageSource& raw);

} // namespace card
