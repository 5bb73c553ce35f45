#pragma once
// A card read as an image's bytes (the header for the blocks copied, then the
// card's blocks from its first), for a copy of one card onto others: handed
// to the fan-out (ImageFanOut) as an image file's bytes would be. The card
// is read a piece at a time as the bytes are asked for, once; a failed read
// is the source's failure, with the block it stopped at. Every byte given
// goes to the image kept beside the copy too, where there is one.

#include "core/card/CardVolume.h"
#include "core/image/ImageSource.h"
#include "core/transfer/BlockPiece.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace card {

class KeptImage;

class CardImageSource final : public ImageSource {
public:
    // The first `blockCount` blocks of `card`, open for reading (its
    // refusal empty). `kept`, where given, takes every byte given, in order,
    // and outlives the source.
    CardImageSource(CardVolume card, std::int32_t blockCount, KeptImage* kept = nullptr);
    // Its bytes point into itself: it stays where it was made.
    CardImageSource(const CardImageSource&) = delete;
    CardImageSource& operator=(const CardImageSource&) = delete;

    SourceRead read(std::span<std::uint8_t> bytes) override;
    // A card is read once: going back would read it again.
    bool rewind() override { return false; }
    std::optional<std::uint64_t> byteCount() override;

    // Whether every byte up to the last block's was given.
    bool readWhole() const { return given_ == kHeaderSize + blockBytes(); }

private:
    std::uint64_t blockBytes() const { return static_cast<std::uint64_t>(blockCount_) * kBlockSize; }
    // The next piece of the card into the buffer, or nothing at the end;
    // false once the blocks read before a failure are given, `read` then
    // telling the failure.
    bool fillPiece(SourceRead& read);

    CardVolume card_;
    std::int32_t blockCount_;
    KeptImage* kept_;
    std::unique_ptr<BlockPiece> piece_;
    std::span<const std::uint8_t> unread_; // of the header, then of the piece
    std::array<std::uint8_t, kHeaderSize> header_;
    std::int64_t blocksRead_ = 0;
    std::optional<long> failedWith_; // the card's error number once a read failed
    std::uint64_t given_ = 0;
};

} // namespace card
