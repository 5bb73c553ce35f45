#pragma once
// A device that hands every call on to the device it wraps, which it owns:
// the base of the wrappers that change only a few calls (a write stopped
// between pieces, say), so that a call added to DeviceHandle is handed on by
// all of them, and none drops the card's start.

#include "core/card/DeviceHandle.h"

#include <memory>
#include <utility>

namespace card {

class ForwardingDevice : public DeviceHandle {
public:
    explicit ForwardingDevice(std::unique_ptr<DeviceHandle> device) : device_(std::move(device)) {}

    std::optional<bool> isRemovable() override { return device_->isRemovable(); }
    std::optional<std::uint64_t> sizeInBytes() override { return device_->sizeInBytes(); }
    BlockRead readBlock(Block& buffer) override { return device_->readBlock(buffer); }
    BlockWrite writeBlock(const Block& buffer) override { return device_->writeBlock(buffer); }
    BlocksRead readBlocks(std::span<Block> blocks) override { return device_->readBlocks(blocks); }
    BlocksWritten writeBlocks(std::span<const Block> blocks) override { return device_->writeBlocks(blocks); }
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return device_->readBack(offset, buffer);
    }
    long flushToMedium() override { return device_->flushToMedium(); }
    BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return device_->writeAt(offset, bytes);
    }
    long writeCardStart() override { return device_->writeCardStart(); }
    std::uint64_t blankStartBytes() const override { return device_->blankStartBytes(); }
    long blankCardStart() override { return device_->blankCardStart(); }
    long blankStartAhead(std::uint64_t bytes) override { return device_->blankStartAhead(bytes); }

protected:
    DeviceHandle& device() { return *device_; }
    const DeviceHandle& device() const { return *device_; }

private:
    std::unique_ptr<DeviceHandle> device_;
};

// A device whose writes of the image, and reads of it back until the image's
// start is written, fail once `stopped()` says so, with `stoppedError` (the
// platform's "operation cancelled"): a write stopped between its pieces, or
// during its read back, then ends as any failed write ends, its card's start
// left blank, since the start's own write fails as well once stopped.
class DeviceStoppedBetweenPieces : public ForwardingDevice {
public:
    DeviceStoppedBetweenPieces(std::unique_ptr<DeviceHandle> device, long stoppedError)
        : ForwardingDevice(std::move(device)), stopped_{false, stoppedError} {}

    BlockWrite writeBlock(const Block& buffer) override {
        imageHandedOn_ = true;
        if (stopped()) return stopped_;
        return ForwardingDevice::writeBlock(buffer);
    }
    BlocksWritten writeBlocks(std::span<const Block> blocks) override {
        imageHandedOn_ = true;
        if (stopped()) return {0, stopped_};
        return ForwardingDevice::writeBlocks(blocks);
    }
    // The read back takes as long as the write: stopped there too, the card
    // blank at its start, rather than read to its end first. Once the
    // image's start went to the card, its last MiB is read back all the same:
    // the card then holds the image, and a stop would only blank it again.
    // Before the image's first block, the reads back are a probe's, which
    // puts its blocks back after a stop and must read them back to do so.
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (stopped() && imageHandedOn_ && !startWriteTried_) return {BlockRead::Status::Error, stopped_.errorNumber};
        return ForwardingDevice::readBack(offset, buffer);
    }
    // Stopped during the read back, the write ends before the image's start
    // goes to the card: the card stays blank at its start.
    long writeCardStart() override {
        if (stopped()) return stopped_.errorNumber;
        startWriteTried_ = true;
        return ForwardingDevice::writeCardStart();
    }

protected:
    // Whether the write is to stop now; asked from the write's thread.
    virtual bool stopped() const = 0;
    // The image's start was handed on to be written, so the card's start may
    // hold some of it (blanked again if the write then failed).
    bool startWriteTried() const { return startWriteTried_; }

private:
    const BlockWrite stopped_;
    bool imageHandedOn_ = false; // a write of the image's blocks came this way
    bool startWriteTried_ = false;
};

} // namespace card
