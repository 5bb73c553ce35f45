#pragma once
// An image file written as the format lays it out: the header, then the
// card's blocks; plain, or packed by one of the codecs. The one place where
// an image's header is written.

#include "core/image/codecs/Compressor.h"
#include "core/system/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>

namespace card {

class ImageWriter {
public:
    // Writes into `image` from where it stands; the stream stays its owner's
    // (a FileStream, a PendingFile), which makes the file durable and closes
    // it, and keeps it open while the writer is used. What is written may
    // still be in the stream's buffer when a call returns.
    explicit ImageWriter(std::FILE* image) : image_(image) {}

    // The header of an image of blockCount blocks. False when the file did
    // not take it.
    bool writeHeader(std::int32_t blockCount);

    // blockCount blocks of a raw image, headerless, from where `rawBlocks`
    // stands (see copyBytes()). `copied`, where given, hears how many blocks
    // are in after each stretch of some MiB, on the calling thread: a card's
    // worth takes seconds. Complete; InputEnded when the raw image ends first
    // (a count below zero too); OutputFailed when the image does not take them.
    using CopiedBlocks = std::function<void(std::int64_t blocks)>;
    CopyEnd copyBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount, const CopiedBlocks& copied = {});

    // byteCount bytes as they are, from where `from` stands: a packed
    // dump's blocks behind their header's stream. Ends as copyBytes() does.
    CopyEnd copyBytesFrom(std::FILE* from, std::uint64_t byteCount);

    // The header alone, as a packed stream of its own: a packed dump puts it
    // in front of its blocks, packed as the card was read. Unpacked one after
    // the other, the two streams are the image. False when it could not be
    // packed or written, or `compressor` is null.
    bool writePackedHeader(std::int32_t blockCount, std::unique_ptr<Compressor> compressor);

    // The header and blockCount blocks of a raw image, from where `rawBlocks`
    // stands, in one packed stream, packed on a thread of its own
    // (CompressingStream) while this one reads. False when the raw image
    // ended early, the stream could not be packed or written, `compressor` is
    // null, or the count is below zero.
    bool packBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount, std::unique_ptr<Compressor> compressor);

private:
    bool write(std::span<const std::uint8_t> bytes);

    std::FILE* image_;
};

} // namespace card
