#pragma once
// Linux: the block I/O of one open card descriptor. The blocks travel in the
// requests of BlockRequests (read ahead, written behind, a failed request
// asked again sector by sector), on the descriptor's own requests
// (DescriptorRequests): read through the system's cache, written past it,
// and read back past it. What is Linux's own stays here: the disk's size,
// sector and write protection, and which disk the descriptor really is.

#include "core/card/BlockRequests.h"
#include "core/card/DeviceHandle.h"
#include "core/card/linux/DescriptorRequests.h"
#include "core/system/linux/Descriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace card {

// Owns the descriptor and closes it when destroyed, after the blocks still
// waiting were written. Used from one thread at a time (see DeviceHandle).
class LinuxDeviceHandle final : public DeviceHandle {
public:
    // `fd`: the card's open descriptor, which the handle then owns.
    // `sysfsRoot` tells which disk the descriptor's device number belongs to.
    LinuxDeviceHandle(int fd, std::filesystem::path sysfsRoot);
    ~LinuxDeviceHandle() override;

    std::optional<bool> isRemovable() override;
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
    BlockRequests& requestsForWriting();
    bool diskOfDescriptorIsRemovable() const;

    // First, so that it is closed last, after everything that uses it.
    Descriptor fd_;
    std::filesystem::path sysfsRoot_;
    DescriptorRequests device_;
    // The card's length (nothing when the descriptor is no block device) and
    // sector, both as the handle was made: the kernel sets a pulled card's
    // size to 0, so the size asked later may no longer be the card's.
    BlockRequests requests_;
    bool writing_ = false;
};

} // namespace card
