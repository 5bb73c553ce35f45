/*
 * Lays an image file out as its header, then its blocks, with every header built by
 * ImageHeader::forBlockCount. Plain images go out through fwrite and copyBytes, the blocks in
 * stretches so that a caller hears progress. Packed images go through a Compressor in one of two
 * ways: the header as a stream of its own, packed whole in memory, or the header together with the
 * blocks in one CompressingStream fed from this thread.
 */
#include "core/image/ImageWriter.h"

#include "core/image/CompressingStream.h"
#include "core/image/ImageHeader.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace card {

namespace {

// A few bytes packed whole in memory, as one stream of the codec.
std::optional<std::vector<std::uint8_t>> packedWhole(Compressor& compressor, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> packed(4096);
    std::size_t produced = 0;
    for (;;) {
        // Each call offers all the input that is left with finish set, so the codec may close the
        // stream once it has taken everything.
        const EncodeStep step = compressor.encode(bytes, std::span(packed).subspan(produced), true);
        bytes = bytes.subspan(step.consumed);
        produced += step.produced;
        if (step.failed) return std::nullopt;
        if (step.finished) break;
        // No progress while output room remains means the codec will not finish; failing here
        // keeps the loop from spinning forever.
        if (step.consumed == 0 && step.produced == 0 && produced < packed.size()) return std::nullopt;
        // When the output is full, doubling it gives the codec room: 4096 bytes, then 8192, and so
        // on.
        if (produced == packed.size()) packed.resize(packed.size() * 2);
    }
    packed.resize(produced);
    return packed;
}

} // namespace

bool ImageWriter::write(std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), image_) == bytes.size();
}

bool ImageWriter::writeHeader(std::int32_t blockCount) { return write(ImageHeader::forBlockCount(blockCount).encode()); }

CopyEnd ImageWriter::copyBytesFrom(std::FILE* from, std::uint64_t byteCount) {
    return copyBytes(from, image_, byteCount);
}

CopyEnd ImageWriter::copyBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount, const CopiedBlocks& copied) {
    // A count below zero is no count of blocks; the header refuses it too.
    if (blockCount < 0) return CopyEnd::InputEnded;
    // Large enough that the copy inside the kernel keeps its speed.
    constexpr std::int64_t kStretchBlocks = 64 * 2048;
    for (std::int64_t done = 0; done < blockCount;) {
        // With blockCount 300000 the stretches are 131072, 131072 and 37856 blocks, and copied
        // hears 131072, 262144 and 300000.
        const std::int64_t stretch = std::min<std::int64_t>(kStretchBlocks, blockCount - done);
        const CopyEnd end = copyBytes(rawBlocks, image_, static_cast<std::uint64_t>(stretch) * kBlockSize);
        if (end != CopyEnd::Complete) return end;
        done += stretch;
        if (copied) copied(done);
    }
    return CopyEnd::Complete;
}

bool ImageWriter::writePackedHeader(std::int32_t blockCount, std::unique_ptr<Compressor> compressor) {
    if (!compressor) return false;
    const std::optional<std::vector<std::uint8_t>> header =
        packedWhole(*compressor, ImageHeader::forBlockCount(blockCount).encode());
    return header && write(*header);
}

bool ImageWriter::packBlocksFrom(std::FILE* rawBlocks, std::int32_t blockCount,
                                 std::unique_ptr<Compressor> compressor) {
    if (blockCount < 0) return false;
    CompressingStream packed(image_, std::move(compressor));
    if (!packed.write(ImageHeader::forBlockCount(blockCount).encode())) return false;
    std::vector<std::uint8_t> buffer(kStreamBufferSize);
    // The count is cast before multiplying so that the product is taken in 64 bits.
    std::uint64_t left = static_cast<std::uint64_t>(blockCount) * kBlockSize;
    while (left > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (std::fread(buffer.data(), 1, step, rawBlocks) != step) return false;
        if (!packed.write(std::span(buffer).first(step))) return false;
        left -= step;
    }
    // Succeeds only when the stream can also be closed after the last block.
    return packed.finish();
}

} // namespace card
