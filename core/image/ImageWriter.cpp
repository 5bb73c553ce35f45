#include "core/image/ImageWriter.h"

#include "core/image/ImageHeader.h"

#include <algorithm>

namespace card {

bool ImageWriter::writeHeader(std::int32_t blockCount) {
    const auto header = ImageHeader::forBlockCount(blockCount).encode();
    return std::fwrite(header.data(), 1, header.size(), image_) == header.size();
}

CopyEnd ImageWriter::copyBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount, const CopiedBlocks& copied) {
    // A count below zero is no count of blocks; the header refuses it too.
    if (blockCount < 0) return CopyEnd::InputEnded;
    // Large enough that the copy inside the kernel keeps its speed.
    constexpr std::int64_t kStretchBlocks = 64 * 2048;
    for (std::int64_t done = 0; done < blockCount;) {
        const std::int64_t stretch = std::min<std::int64_t>(kStretchBlocks, blockCount - done);
        const CopyEnd end = copyBytes(rawBlocks, image_, static_cast<std::uint64_t>(stretch) * kBlockSize);
        if (end != CopyEnd::Complete) return end;
        done += stretch;
        if (copied) copied(done);
    }
    return CopyEnd::Complete;
}

} // namespace card
