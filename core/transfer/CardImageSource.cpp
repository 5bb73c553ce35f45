#include "core/transfer/CardImageSource.h"

#include "core/transfer/KeptImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace card {

CardImageSource::CardImageSource(CardVolume card, std::int32_t blockCount, KeptImage* kept)
    : card_(std::move(card)), blockCount_(std::max(blockCount, 0)), kept_(kept),
      header_(ImageHeader::forBlockCount(blockCount_).encode()) {
    unread_ = header_;
}

std::optional<std::uint64_t> CardImageSource::byteCount() { return kHeaderSize + blockBytes(); }

SourceRead CardImageSource::read(std::span<std::uint8_t> bytes) {
    SourceRead read;
    while (read.bytes < bytes.size()) {
        if (unread_.empty() && !fillPiece(read)) break;
        if (unread_.empty()) break; // the last block given
        const std::size_t count = std::min(unread_.size(), bytes.size() - read.bytes);
        std::memcpy(bytes.data() + read.bytes, unread_.data(), count);
        if (kept_) kept_->take(unread_.first(count));
        unread_ = unread_.subspan(count);
        read.bytes += count;
        given_ += count;
    }
    return read;
}

bool CardImageSource::fillPiece(SourceRead& read) {
    const auto left = static_cast<std::size_t>(blockCount_ - blocksRead_);
    if (left == 0 && !failedWith_) return true; // the end: nothing more to give
    if (!failedWith_) {
        if (!piece_) piece_ = std::make_unique_for_overwrite<BlockPiece>();
        const std::span<Block> blocks = std::span(piece_->blocks).first(std::min(left, kPieceBlocks));
        const BlocksRead got = card_.readNextBlocks(blocks);
        blocksRead_ += static_cast<std::int64_t>(got.blocks);
        unread_ = std::span<const std::uint8_t>(blocks.front().data(), got.blocks * kBlockSize);
        // A card that ends before the blocks it told of has failed as much
        // as one that reports an error: the copy must not pass for whole.
        if (got.blocks == 0 || (got.blocks < blocks.size() && got.stop.status != BlockRead::Status::Block)) {
            failedWith_ = got.stop.status == BlockRead::Status::Error ? got.stop.errorNumber : EIO;
        }
    }
    if (!unread_.empty()) return true; // the blocks before a failure first
    read.failed = true;
    read.errorNumber = *failedWith_;
    return false;
}

} // namespace card
