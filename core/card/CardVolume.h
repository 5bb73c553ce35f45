#pragma once
// The card's raw volume, opened from a drive text, checked to be removable
// media, then read or written block by block from its first byte.

#include "core/card/AccessMode.h"
#include "core/card/DeviceHandle.h"
#include "core/card/DeviceStatus.h"
#include "core/system/Block.h"
#include "core/report/Result.h"

#include <memory>
#include <optional>
#include <string_view>

namespace card {

class VolumeBackend;

// Owns the device it opened, and closes it at close() or when destroyed.
// Used from one thread at a time, as its device (see DeviceHandle). Every
// call on a volume that holds no device fails with EBADF (or gives nothing).
class CardVolume {
public:
    // Opens and checks. A device that opened but is no card stays held until
    // the volume goes, so that its refusal is shown before it is let go.
    static CardVolume open(VolumeBackend& backend, std::string_view driveText, AccessMode mode);

    // Why this is no card to transfer, or nothing when it is one.
    const Refusal& refusal() const { return refusal_; }

    // Whole blocks on the card, or nothing when its size cannot be known.
    std::optional<std::uint64_t> sizeInBlocks();
    BlockRead readNextBlock(Block& buffer);
    // The next blocks, up to blocks.size(), in one piece where the device can.
    BlocksRead readNextBlocks(std::span<Block> blocks);
    BlockWrite writeNextBlock(const Block& buffer);
    // The next blocks, as writeNextBlock() takes them one by one, in one
    // piece where the device can (see DeviceHandle::writeBlocks): how many
    // were taken, and the failure that stopped them, if one did; the rest
    // are handed over again.
    BlocksWritten writeNextBlocks(std::span<const Block> blocks);
    // Everything written pushed to the card, apart from a start held back
    // (see DeviceHandle::writeCardStart): 0, or the platform's error number.
    long flushToCard();
    // The held-back start written, the write's last step (see
    // DeviceHandle::writeCardStart): 0, or the platform's error number.
    long writeCardStart();
    // The blocks at the card's start made blank and held back until
    // writeCardStart() (see DeviceHandle::blankStartBytes); 0 when none are.
    std::int64_t blankStartBlocks() const;
    // After a write found wrong once on the card: its start blank again (see
    // DeviceHandle::blankCardStart). Best effort: the write has failed anyway.
    void blankCardStart();
    // The card's first `blocks` blocks of its start made blank ahead of the
    // first block beyond them (see DeviceHandle::blankStartAhead): 0, or the
    // platform's error number.
    long blankStartAhead(std::int64_t blocks);
    // What the card itself holds at `offset`, past every cache (see DeviceHandle::readBack).
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer);
    // `bytes` written at `offset` and pushed to the card itself (see DeviceHandle::writeAt).
    BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void close();
    bool isOpen() const { return device_ != nullptr; }

private:
    CardVolume(std::unique_ptr<DeviceHandle> device, Refusal refusal)
        : device_(std::move(device)), refusal_(std::move(refusal)) {}
    std::unique_ptr<DeviceHandle> device_;
    Refusal refusal_;
};

} // namespace card
