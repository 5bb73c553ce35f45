#pragma once
// The block I/O of one open card descriptor: reads retried block by block past
// the cache after a failed read-ahead, writes pushed to the card a stretch at a
// time with the card's block size set to 512 for the write, and what was
// written read back past the cache.

#include "core/card/BlockRequests.h"
#include "core/card/DeviceHandle.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <sys/types.h>

namespace card {

// Memory alignment that reads past the cache (O_DIRECT) need.
inline constexpr std::size_t kUncachedAlignment = 4096;

// Owns the descriptor and closes it when destroyed.
class LinuxDeviceHandle final : public DeviceHandle {
public:
    // `sysfsRoot` tells which disk the descriptor's device number belongs to.
    LinuxDeviceHandle(int fd, std::filesystem::path sysfsRoot);
    ~LinuxDeviceHandle() override;

    std::optional<std::int32_t> queryMediaType() override;
    std::optional<std::uint64_t> sizeInBytes() override;
    BlockRead readBlock(Block& buffer) override;
    BlocksRead readBlocks(std::span<Block> blocks) override;
    BlockWrite writeBlock(const Block& buffer) override;
    BlocksWritten writeBlocks(std::span<const Block> blocks) override;
    long flushToMedium() override;
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

    // The card's write-protect switch, as the kernel sees it.
    bool isReadOnly() const;
    // The device number of what the descriptor really opened; nothing when
    // it is not a block device.
    std::optional<dev_t> deviceNumber() const;

private:
    BlockRead advancedBy(BlockRead read);
    BlockRead readCached(Block& buffer);
    BlockRead fillAhead();
    class DirectRequests;
    bool writeDirect();
    bool readPastTheCache(bool uncached) const;
    BlockRead readUncached(Block& buffer);
    BlockRead readWhole(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    BlockRead readBackThroughDroppedCache(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    BlockRead endAt(std::uint64_t offset) const;
    BlockWrite writeWhole(std::uint64_t offset, std::span<const std::uint8_t> bytes) const;
    void startWriting();
    void restoreBlockSize();
    void readAhead(std::uint64_t from, std::uint64_t length) const;
    long pushFinishedStretch();
    bool diskOfDescriptorIsRemovable() const;

    int fd_;
    std::filesystem::path sysfsRoot_;
    // The card's length when the handle was made; nothing when the
    // descriptor is no block device. The kernel sets a pulled card's size to
    // 0, so the size asked later may no longer be the card's.
    std::optional<std::uint64_t> cardLength_;
    std::uint64_t position_ = 0; // bytes from the volume's first byte
    // Reading past the cache, up to this position, after a failed read; 0
    // while reading through the cache.
    std::uint64_t uncachedUntil_ = 0;
    long cachedReadError_ = 0;
    alignas(kUncachedAlignment) Block uncachedBlock_{};
    // Read through the cache: the blocks from aheadStart_ on.
    std::vector<std::uint8_t> ahead_;
    std::uint64_t aheadStart_ = 0;
    // Written past the cache in whole requests, where the descriptor takes
    // O_DIRECT: nothing waits in the system's cache, and the bar shows what
    // the card has taken.
    std::unique_ptr<DirectRequests> direct_;
    std::unique_ptr<BlockRequests> requests_;
    bool writing_ = false;
    std::optional<int> blockSizeBeforeWrite_;
    bool readingAhead_ = false;
};

} // namespace card
