#include "core/image/ImageWriter.h"

#include "core/image/CompressingStream.h"
#include "core/image/ImageHeader.h"

#include <algorithm>
#include <span>
#include <vector>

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

bool ImageWriter::writePackedHeader(std::int32_t blockCount, std::unique_ptr<Compressor> compressor) {
    CompressingStream header(image_, std::move(compressor));
    return header.write(ImageHeader::forBlockCount(blockCount).encode()) && header.finish();
}

bool ImageWriter::packBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount,
                                 std::unique_ptr<Compressor> compressor) {
    if (blockCount < 0) return false;
    CompressingStream packed(image_, std::move(compressor));
    if (!packed.write(ImageHeader::forBlockCount(blockCount).encode())) return false;
    std::vector<std::uint8_t> buffer(kStreamBufferSize);
    std::uint64_t left = static_cast<std::uint64_t>(blockCount) * kBlockSize;
    while (left > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (std::fread(buffer.data(), 1, step, rawBlocks) != step) return false;
        if (!packed.write(std::span(buffer).first(step))) return false;
        left -= step;
    }
    return packed.finish();
}

} // namespace card
