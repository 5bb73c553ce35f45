#include "core/transfer/CardReadBack.h"

#include "core/image/ImageReader.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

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
std::int64_t firstDifferingBlock(ImageReader& image, std::int64_t first, std::span<const std::uint8_t> card) {
    if (!image.goToBlock(first)) return first;
    const auto blocks = static_cast<std::int64_t>(card.size() / kBlockSize);
    Block expected{};
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (image.readBlock(expected).status == ImageBlockRead::Status::Error) return first;
        const auto onCard = card.subspan(static_cast<std::size_t>(b) * kBlockSize, kBlockSize);
        if (!std::equal(expected.begin(), expected.end(), onCard.begin())) return first + b;
    }
    return first;
}

// Reads the span's chunks in turn on a thread of its own, a few ahead of
// their comparison, so that the card, not the comparison, sets the pace: the
// thread goes from one read to the next without waiting for anybody. Nothing
// is read after a chunk that failed.
class ChunkReader {
public:
    struct Taken {
        ChunkRead read;
        std::span<const std::uint8_t> bytes;
    };

    ChunkReader(CardVolume& volume, WrittenSpan span) : volume_(volume), span_(span) {
        for (auto& buffer : buffers_) buffer = std::make_unique_for_overwrite<Chunk>();
        thread_ = std::jthread([this](std::stop_token stop) { readAll(stop); });
    }

    // The next chunk in turn, once it is read; its bytes stay until release().
    Taken next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return filled_ > taken_; });
        const std::int64_t index = taken_++;
        return {results_[slotOf(index)], bytesOf(index)};
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            ++released_;
        }
        changed_.notify_all();
    }
    // No more reads: the card is left alone from here on.
    void stop() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    static constexpr std::size_t kSlots = 3;

    static std::size_t slotOf(std::int64_t index) { return static_cast<std::size_t>(index) % kSlots; }
    std::int64_t firstOf(std::int64_t index) const { return span_.first + index * kChunkBlocks; }
    std::span<std::uint8_t> bytesOf(std::int64_t index) {
        return blocksOf(buffers_[slotOf(index)]->bytes, 0, std::min(kChunkBlocks, span_.end - firstOf(index)));
    }

    void readAll(std::stop_token stop) {
        for (std::int64_t index = 0; firstOf(index) < span_.end; ++index) {
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait(lock, stop, [&] { return index - released_ < std::int64_t{kSlots}; })) return;
            }
            const ChunkRead read = readChunk(volume_, firstOf(index), bytesOf(index));
            {
                const std::lock_guard lock(mutex_);
                results_[slotOf(index)] = read;
                ++filled_;
            }
            changed_.notify_all();
            if (read.read.status != BlockRead::Status::Block) return;
        }
    }

    CardVolume& volume_;
    const WrittenSpan span_;
    std::array<std::unique_ptr<Chunk>, kSlots> buffers_;
    std::array<ChunkRead, kSlots> results_{};
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::int64_t filled_ = 0;
    std::int64_t taken_ = 0;
    std::int64_t released_ = 0;
    // Last: stopped and joined before anything it uses goes.
    std::jthread thread_;
};

// The first stretch of the chunk at `first` whose digest differs from the
// one taken while writing, as its first block and its bytes.
struct Stretch {
    std::int64_t first;
    std::span<const std::uint8_t> bytes;
};
std::optional<Stretch> firstDifferingStretch(const WrittenBlocks& written, std::int64_t first,
                                             std::span<const std::uint8_t> bytes) {
    const auto blocks = static_cast<std::int64_t>(bytes.size() / kBlockSize);
    for (std::int64_t stretch = 0; stretch < blocks; stretch += kStretchBlocks) {
        const auto onCard = bytes.subspan(static_cast<std::size_t>(stretch) * kBlockSize,
                                          static_cast<std::size_t>(std::min(kStretchBlocks, blocks - stretch)) *
                                              kBlockSize);
        const auto index = static_cast<std::size_t>((first + stretch) / kStretchBlocks);
        if (digestOf(onCard) != written.stretchDigests()[index]) return Stretch{first + stretch, onCard};
    }
    return std::nullopt;
}

} // namespace

Refusal cardHoldsWrittenBlocks(TransferWindow& window, CardVolume& volume, const WrittenBlocks& written,
                               ImageReader& image, WrittenSpan span, std::int64_t checkedBefore) {
    if (span.first >= span.end) return std::nullopt;
    TransferProgress progress = TransferProgress::blocks(TransferPhase::Verifying, checkedBefore, written.count());
    ChunkReader reader(volume, span);
    for (std::int64_t first = span.first; first < span.end; first += kChunkBlocks) {
        const auto [read, bytes] = reader.next();
        if (read.read.status != BlockRead::Status::Block) reader.stop();
        if (read.read.status == BlockRead::Status::Error) {
            return reportAtBlock(Report::CardReadError, read.block, read.read.errorNumber);
        }
        // A card that ends before what it took: the blocks beyond are not on it.
        if (read.read.status == BlockRead::Status::EndOfVolume) return reportAtBlock(Report::CardDiffers, read.block);
        if (const auto differing = firstDifferingStretch(written, first, bytes)) {
            reader.stop();
            return reportAtBlock(Report::CardDiffers, firstDifferingBlock(image, differing->first, differing->bytes));
        }
        reader.release();
        progress.blocksDone = checkedBefore + first - span.first + static_cast<std::int64_t>(bytes.size() / kBlockSize);
        window.showProgress(progress);
    }
    return std::nullopt;
}

Refusal cardStartStaysBlank(CardVolume& volume, std::int64_t blocks) {
    if (blocks <= 0) return std::nullopt;
    const auto chunk = std::make_unique_for_overwrite<Chunk>(); // looked at only once read whole
    const std::span<std::uint8_t> bytes = blocksOf(chunk->bytes, 0, std::min(blocks, kChunkBlocks));
    const ChunkRead read = readChunk(volume, 0, bytes);
    if (read.read.status == BlockRead::Status::Error) {
        return reportAtBlock(Report::CardReadError, read.block, read.read.errorNumber);
    }
    if (read.read.status == BlockRead::Status::EndOfVolume) return reportAtBlock(Report::CardDiffers, read.block);
    const auto notBlank = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte != 0; });
    if (notBlank == bytes.end()) return std::nullopt;
    return reportAtBlock(Report::CardDiffers, (notBlank - bytes.begin()) / static_cast<std::ptrdiff_t>(kBlockSize));
}

} // namespace card
