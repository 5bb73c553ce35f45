#pragma once
// An image file written as the format lays it out: the header, then the
// card's blocks.

#include "core/system/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <functional>

namespace card {

class ImageWriter {
public:
    // Writes into `image` from where it stands; the stream stays its owner's
    // (a FileStream, a PendingFile), which makes the file durable and closes it.
    explicit ImageWriter(std::FILE* image) : image_(image) {}

    // The header of an image of blockCount blocks. False when the file did
    // not take it.
    bool writeHeader(std::int32_t blockCount);

    // blockCount blocks of a raw image, headerless, from where `rawBlocks`
    // stands (see copyBytes()). `copied`, where given, hears how many blocks
    // are in after each stretch of some MiB: a card's worth takes seconds.
    using CopiedBlocks = std::function<void(std::int64_t blocks)>;
    CopyEnd copyBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount, const CopiedBlocks& copied = {});

private:
    std::FILE* image_;
};

} // namespace card
