/*
 * Serves tests a scripted card device and builds the data they compare against.
 * FakeVolumeBackend::openDevice hands out a FakeDevice that reads its blocks from the backend's
 * script, fails wherever the script says, and writes every block it keeps and every call it counts
 * into the backend's shared record, so those counts add up across opens. In write mode with
 * startWrittenLast set, the device is wrapped in a CardStartWrittenLast. The free functions build
 * deterministic pattern blocks, image files (an encoded header and then the card bytes), and the
 * card contents expected after a write.
 */
#include "tests/support/FakeVolume.h"

#include "core/card/CardStartWrittenLast.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace cardtest {
namespace {

// Holds references to the backend's script, record and counter, so the backend must outlive every
// device it opens. The read cursor and the write position belong to each device, while the kept
// blocks start from what earlier opens left.
class FakeDevice final : public card::DeviceHandle {
public:
    FakeDevice(const FakeVolumeScript& script, FakeVolumeRecord& record, std::atomic<std::size_t>& blocksReadBack)
        : script_(script), record_(record), blocksReadBack_(blocksReadBack) {}
    // Counting closes here lets a test check that every opened device was destroyed.
    ~FakeDevice() override { ++record_.closes; }

    std::optional<bool> isRemovable() override { return script_.removable; }

    std::optional<std::uint64_t> sizeInBytes() override {
        if (!script_.sizeBlocks) return std::nullopt;
        return *script_.sizeBlocks * card::kBlockSize;
    }

    card::BlockRead readBlock(card::Block& buffer) override {
        takeBlockTime();
        // The failure is checked before the end of the blocks, so a read can be made to fail at
        // index blocks.size(). A failed read does not move the cursor.
        if (script_.failReadAt == nextRead_) return {card::BlockRead::Status::Error, script_.readError};
        if (nextRead_ >= script_.blocks.size()) return {card::BlockRead::Status::EndOfVolume, 0};
        buffer = script_.blocks[nextRead_++];
        return {card::BlockRead::Status::Block, 0};
    }

    card::BlockWrite writeBlock(const card::Block& buffer) override {
        takeBlockTime();
        // A scripted failure keeps nothing, records nothing and leaves the position where it was.
        if (script_.failWriteAt == position_) return {false, script_.writeError};
        keep(position_, buffer);
        record_.writes.push_back({position_, 1});
        record_.written.push_back(buffer);
        ++position_;
        record_.flushedAfterLastWrite = false;
        return {true, 0};
    }

    // Works in whole blocks, and bytes past the last whole block are ignored. For example, offset
    // two blocks with five blocks of bytes gives first 2 and count 5. If failWriteAt is 3, the
    // call fails before writeAtCalls is counted. If failWriteAtCall matches this call's index
    // instead, only 2 blocks are kept and recorded, and the position and flush count are left as
    // they were.
    card::BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        const std::size_t first = offset / card::kBlockSize;
        std::size_t count = bytes.size() / card::kBlockSize;
        if (script_.failWriteAt >= first && script_.failWriteAt < first + count) return {false, script_.writeError};
        const bool fails = script_.failWriteAtCall == record_.writeAtCalls++;
        if (fails) count /= 2; // a card pulled during the write keeps some of it
        for (std::size_t b = 0; b < count; ++b) {
            card::Block block;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(b * card::kBlockSize), card::kBlockSize,
                        block.begin());
            keep(first + b, block);
        }
        record_.writes.push_back({first, count});
        if (fails) return {false, script_.writeError};
        position_ = first + count;
        ++record_.flushes; // pushed to the card before it returns
        return {true, 0};
    }

    // Every call is recorded, even one that fails, together with how many writes came before it.
    // The flush count is taken at the first call. The scripted failure only applies once
    // writeAtCalls has reached failReadBackFromWriteAtCall.
    card::BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (record_.readBacks.empty()) record_.flushesBeforeFirstReadBack = record_.flushes;
        const bool aligned = reinterpret_cast<std::uintptr_t>(buffer.data()) % card::kReadBackAlignment == 0;
        record_.readBacks.push_back({offset, buffer.size(), aligned});
        record_.writesBeforeReadBack.push_back(record_.writes.size());
        const std::size_t first = offset / card::kBlockSize;
        const std::size_t count = buffer.size() / card::kBlockSize;
        if (script_.failReadBackAt && *script_.failReadBackAt >= first && *script_.failReadBackAt < first + count &&
            record_.writeAtCalls >= script_.failReadBackFromWriteAtCall)
            return {card::BlockRead::Status::Error, script_.readError};
        for (std::size_t b = 0; b < count; ++b) {
            const auto at = buffer.begin() + static_cast<std::ptrdiff_t>(b * card::kBlockSize);
            // A card that wraps reads a block from where it keeps it.
            const std::size_t place = script_.wrapAt ? (first + b) % *script_.wrapAt : first + b;
            if (place < record_.kept.size()) {
                std::copy(record_.kept[place].begin(), record_.kept[place].end(), at);
            } else if (script_.sizeBlocks && first + b < *script_.sizeBlocks) {
                std::fill_n(at, card::kBlockSize, std::uint8_t{0}); // never written: as it came
            } else {
                // Blocks before this one have already been copied into the buffer, but none of
                // them are added to blocksReadBack.
                return {card::BlockRead::Status::EndOfVolume, 0};
            }
        }
        blocksReadBack_ += count;
        return {card::BlockRead::Status::Block, 0};
    }

    long flushToMedium() override {
        ++record_.flushes;
        // A non-zero scripted error leaves the last write counted as unflushed.
        record_.flushedAfterLastWrite = script_.flushError == 0;
        return script_.flushError;
    }

private:
    void takeBlockTime() const {
        if (script_.blockTime.count() > 0) std::this_thread::sleep_for(script_.blockTime);
    }

    // Where a card that lies about its size keeps the block written at `block`.
    void keep(std::size_t block, const card::Block& buffer) {
        // The write is still recorded by the caller, but blocks from dropWritesFrom onward are
        // never kept, so they read back as zeros or as end of volume.
        if (script_.dropWritesFrom && block >= *script_.dropWritesFrom) return;
        const std::size_t at = script_.wrapAt ? block % *script_.wrapAt : block;
        if (record_.kept.size() <= at) record_.kept.resize(at + 1);
        record_.kept[at] = buffer;
    }

    const FakeVolumeScript& script_;
    FakeVolumeRecord& record_;
    std::atomic<std::size_t>& blocksReadBack_;
    std::size_t nextRead_ = 0;
    std::size_t position_ = 0; // the block the next write goes to
};

} // namespace

card::OpenedDevice FakeVolumeBackend::openDevice(std::string_view driveText, card::AccessMode mode) {
    // A missing or different drive text fails the open before anything is counted.
    if (!script.drive || driveText != *script.drive) return card::OpenedDevice::failed(card::OpenFailure::NoSuchCard);
    ++record.opens;
    record.lastMode = mode;
    auto device = std::make_unique<FakeDevice>(script, record, blocksReadBack);
    if (script.startWrittenLast && mode == card::AccessMode::Write) {
        return std::make_unique<card::CardStartWrittenLast>(std::move(device));
    }
    return device;
}

card::Block patternBlock(std::uint32_t seed) {
    card::Block block{};
    // The seed is first scrambled by a multiplication. Each byte then takes the high byte of the
    // next state of a linear congruential sequence, because the low bits of such a sequence repeat
    // quickly.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : block) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return block;
}

std::vector<card::Block> patternBlocks(std::size_t count, std::uint32_t seed) {
    std::vector<card::Block> blocks;
    blocks.reserve(count);
    // Block i uses seed + i, so patternBlocks(n, s) is always a prefix of patternBlocks(n + 1, s).
    for (std::size_t i = 0; i < count; ++i) blocks.push_back(patternBlock(seed + static_cast<std::uint32_t>(i)));
    return blocks;
}

std::vector<std::uint8_t> bytesOfBlocks(const std::vector<card::Block>& blocks) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(blocks.size() * card::kBlockSize);
    for (const card::Block& block : blocks) bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

std::vector<std::uint8_t> imageFileOf(const std::vector<card::Block>& blocks) {
    return imageFileOf(bytesOfBlocks(blocks));
}

std::vector<std::uint8_t> cardAfterWrite(const std::vector<std::uint8_t>& before,
                                         const std::vector<std::uint8_t>& written) {
    // The written bytes overlay the start of the card, and anything beyond them keeps its old
    // bytes. For example, 10 bytes before and 4 written gives the 4 written bytes followed by
    // before[4..10].
    std::vector<std::uint8_t> card = written;
    if (before.size() > written.size())
        card.insert(card.end(), before.begin() + static_cast<std::ptrdiff_t>(written.size()), before.end());
    return card;
}

std::vector<std::uint8_t> cardAfterWrite(const std::vector<std::uint8_t>& before, const std::vector<card::Block>& written) {
    return cardAfterWrite(before, bytesOfBlocks(written));
}

namespace {

std::vector<std::uint8_t> headerThen(const card::ImageHeader& header, const std::vector<std::uint8_t>& cardBytes) {
    const auto encoded = header.encode();
    std::vector<std::uint8_t> bytes(encoded.size() + cardBytes.size());
    // The inner copy returns the end of the header, and the card bytes are placed from there.
    std::copy(cardBytes.begin(), cardBytes.end(), std::copy(encoded.begin(), encoded.end(), bytes.begin()));
    return bytes;
}

} // namespace

std::vector<std::uint8_t> imageFileOf(const std::vector<std::uint8_t>& cardBytes) {
    // A trailing partial block is left out of the header's count, but its bytes are still copied
    // into the file.
    const auto count = static_cast<std::int32_t>(cardBytes.size() / card::kBlockSize);
    return headerThen(card::ImageHeader::forBlockCount(count), cardBytes);
}

std::vector<std::uint8_t> imageFileWithHeader(const card::ImageHeader& header, const std::vector<card::Block>& blocks) {
    return headerThen(header, bytesOfBlocks(blocks));
}

} // namespace cardtest
