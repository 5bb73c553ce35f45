#include "ImageWriter.h"

#include "ImageHeader.h"

namespace card {

bool ImageWriter::writeHeader(std::int32_t blockCount) {
    const auto header = ImageHeader::forBlockCount(blockCount).encode();
    return std::fwrite(header.data(), 1, header.size(), image_) == header.size();
}

CopyEnd ImageWriter::copyBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount) {
    // A count below zero is no count of blocks; the header refuses it too.
    if (blockCount < 0) return CopyEnd::InputEnded;
    return copyBytes(rawBlocks, image_, static_cast<std::uint64_t>(blockCount) * kBlockSize);
}

} // namespace card
