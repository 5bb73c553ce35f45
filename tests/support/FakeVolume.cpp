#include "FakeVolume.h"

namespace cardtest {
namespace {

class FakeDevice final : public card::DeviceHandle {
public:
    FakeDevice(const FakeVolumeScript& script, FakeVolumeRecord& record) : script_(script), record_(record) {}
    ~FakeDevice() override { ++record_.closes; }

    std::optional<std::int32_t> queryMediaType() override { return script_.mediaType; }

    std::optional<std::uint64_t> sizeInBytes() override {
        if (!script_.sizeBlocks) return std::nullopt;
        return *script_.sizeBlocks * card::kBlockSize;
    }

    card::BlockRead readBlock(card::Block& buffer) override {
        if (script_.failReadAt == nextRead_) return {card::BlockRead::Status::Error, script_.readError};
        if (nextRead_ >= script_.blocks.size()) return {card::BlockRead::Status::EndOfVolume, 0};
        buffer = script_.blocks[nextRead_++];
        return {card::BlockRead::Status::Block, 0};
    }

    card::BlockWrite writeBlock(const card::Block& buffer) override {
        if (script_.failWriteAt == record_.written.size()) return {false, script_.writeError};
        record_.written.push_back(buffer);
        record_.flushedAfterLastWrite = false;
        return {true, 0};
    }

    long flushToMedium() override {
        ++record_.flushes;
        record_.flushedAfterLastWrite = script_.flushError == 0;
        return script_.flushError;
    }

private:
    const FakeVolumeScript& script_;
    FakeVolumeRecord& record_;
    std::size_t nextRead_ = 0;
};

} // namespace

std::unique_ptr<card::DeviceHandle> FakeVolumeBackend::openDevice(std::string_view driveText, card::AccessMode mode) {
    if (!script.drive || driveText != *script.drive) return nullptr;
    ++record.opens;
    record.lastMode = mode;
    return std::make_unique<FakeDevice>(script, record);
}

card::Block patternBlock(std::uint32_t seed) {
    card::Block block{};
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
    const auto header = card::ImageHeader::forBlockCount(static_cast<std::int32_t>(blocks.size())).encode();
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    const std::vector<std::uint8_t> data = bytesOfBlocks(blocks);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

} // namespace cardtest
