#include "CardReadBack.h"

#include "ImageBlocks.h"
#include "TextFormat.h"
#include "TransferTexts.h"

#include <algorithm>
#include <array>
#include <memory>

namespace card {
namespace {

// Four stretches: large enough that the card, not the calls, sets the speed.
constexpr std::int64_t kChunkBlocks = 4 * kStretchBlocks;

struct alignas(kReadBackAlignment) Chunk {
    std::array<std::uint8_t, kChunkBlocks * kBlockSize> bytes;
};

std::span<std::uint8_t> blocksOf(std::span<std::uint8_t> bytes, std::int64_t first, std::int64_t count) {
    return bytes.subspan(static_cast<std::size_t>(first) * kBlockSize, static_cast<std::size_t>(count) * kBlockSize);
}

std::uint64_t offsetOf(std::int64_t block) { return static_cast<std::uint64_t>(block) * kBlockSize; }

struct ChunkRead {
    BlockRead read;
    std::int64_t block = 0; // the block that failed or lay beyond the volume's end
};

// A chunk that does not read as a whole is read again a block at a time, so
// that a failure names the block that really cannot be read, as the dump does.
ChunkRead readChunk(CardVolume& volume, std::int64_t first, std::span<std::uint8_t> bytes) {
    const BlockRead whole = volume.readBack(offsetOf(first), bytes);
    if (whole.status == BlockRead::Status::Block) return {whole, first};
    const auto blocks = static_cast<std::int64_t>(bytes.size() / kBlockSize);
    for (std::int64_t b = 0; b < blocks; ++b) {
        const BlockRead single = volume.readBack(offsetOf(first + b), blocksOf(bytes, b, 1));
        if (single.status != BlockRead::Status::Block) return {single, first + b};
    }
    return {{BlockRead::Status::Block, 0}, first};
}

// Within a stretch whose digest differs: the first block that differs from
// the image, read again as the write read it. Should the image have changed
// since, so that no block differs, the stretch's first block is named: the
// card still does not hold what was written there.
std::int64_t firstDifferingBlock(std::FILE* image, std::int64_t first, std::span<const std::uint8_t> card) {
    if (!seekImageBlock(image, first)) return first;
    const auto blocks = static_cast<std::int64_t>(card.size() / kBlockSize);
    Block expected{};
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (readImageBlock(image, expected).status == ImageBlockRead::Status::Error) return first;
        const auto onCard = card.subspan(static_cast<std::size_t>(b) * kBlockSize, kBlockSize);
        if (!std::equal(expected.begin(), expected.end(), onCard.begin())) return first + b;
    }
    return first;
}

// The bar in the write's steps: once per kBlocksPerBarStep blocks, at the
// first block of each step.
class BarSteps {
public:
    BarSteps(WriteWindow& window, std::int32_t blockCount) : window_(window), blockCount_(blockCount) {}

    // Every step whose first block lies before `end`.
    void advanceTo(std::int64_t end) {
        for (; nextStep_ < end; nextStep_ += kBlocksPerBarStep) {
            window_.setProgress(progressPosition(static_cast<std::int32_t>(nextStep_), blockCount_));
            window_.setProgressVisible(true);
        }
    }

private:
    WriteWindow& window_;
    std::int32_t blockCount_;
    std::int64_t nextStep_ = 0;
};

void reportDifference(WriteWindow& window, std::int64_t block) {
    window.showMessage(formatText("card differs from image at block %d", static_cast<int>(block)), kCaptionMmcError);
}

} // namespace

bool cardHoldsWrittenBlocks(WriteWindow& window, CardVolume& volume, const WrittenBlocks& written,
                            std::FILE* image, std::int32_t blockCount) {
    const std::int64_t count = written.count();
    const auto chunk = std::make_unique_for_overwrite<Chunk>();
    BarSteps bar(window, blockCount);
    bar.advanceTo(1); // the bar starts again from 0
    for (std::int64_t first = 0; first < count; first += kChunkBlocks) {
        const std::int64_t blocks = std::min(kChunkBlocks, count - first);
        const std::span<std::uint8_t> bytes = blocksOf(chunk->bytes, 0, blocks);
        const ChunkRead read = readChunk(volume, first, bytes);
        if (read.read.status == BlockRead::Status::Error) {
            window.showMessage(formatText(kFormatCardReadError, read.read.errorNumber, static_cast<int>(read.block)),
                               kCaptionMmcError);
            return false;
        }
        // A card that ends before what it took: the blocks beyond are not on it.
        if (read.read.status == BlockRead::Status::EndOfVolume) {
            reportDifference(window, read.block);
            return false;
        }
        for (std::int64_t stretch = 0; stretch < blocks; stretch += kStretchBlocks) {
            const std::int64_t stretchFirst = first + stretch;
            const auto onCard = blocksOf(bytes, stretch, std::min(kStretchBlocks, blocks - stretch));
            if (digestOf(onCard) != written.stretchDigests()[static_cast<std::size_t>(stretchFirst / kStretchBlocks)]) {
                reportDifference(window, firstDifferingBlock(image, stretchFirst, onCard));
                return false;
            }
        }
        bar.advanceTo(first + blocks);
    }
    return true;
}

} // namespace card
