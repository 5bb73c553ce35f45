/*
 * Wraps each device that the inner backend opens in a handle that passes every call through. Each
 * block read or written that succeeds is counted into the shared progress line. The first open
 * that finds the line drawing and still without a total gives it the device's size in blocks. The
 * handle keeps the progress line by reference, so the line must outlive every device opened
 * through this backend.
 */
#include "CountingVolumeBackend.h"

namespace cardterm {
namespace {

class CountingDeviceHandle : public card::DeviceHandle {
public:
    CountingDeviceHandle(std::unique_ptr<card::DeviceHandle> inner, ProgressLine& progress)
        : inner_(std::move(inner)), progress_(progress) {}

    std::optional<std::int32_t> queryMediaType() override { return inner_->queryMediaType(); }
    std::optional<std::uint64_t> sizeInBytes() override { return inner_->sizeInBytes(); }
    // Only a read that yields a block counts; an end or an error status leaves the count as it
    // was.
    card::BlockRead readBlock(card::Block& buffer) override {
        const card::BlockRead read = inner_->readBlock(buffer);
        if (read.status == card::BlockRead::Status::Block) progress_.blockDone();
        return read;
    }
    card::BlockWrite writeBlock(const card::Block& buffer) override {
        const card::BlockWrite written = inner_->writeBlock(buffer);
        // A failed write is not counted, so the rate only tells of blocks that reached the card.
        if (written.ok) progress_.blockDone();
        return written;
    }
    // Not counted here: the read back runs on a thread of its own, and tells
    // its progress through the bar's steps (TerminalWriteWindow).
    card::BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_->readBack(offset, buffer);
    }
    long flushToMedium() override { return inner_->flushToMedium(); }

private:
    std::unique_ptr<card::DeviceHandle> inner_;
    ProgressLine& progress_;
};

} // namespace

std::unique_ptr<card::DeviceHandle> CountingVolumeBackend::openDevice(std::string_view driveText,
                                                                      card::AccessMode mode) {
    std::unique_ptr<card::DeviceHandle> device = inner_.openDevice(driveText, mode);
    // A device that does not open gives no handle, and the progress line is left untouched.
    if (!device) return nullptr;
    // The total is set once, by the first device that tells its size; a line that draws nothing
    // skips the size query. A size that is no whole number of blocks is rounded down by the
    // division.
    if (!progress_.hasTotal() && progress_.drawsAnything()) {
        if (const auto bytes = device->sizeInBytes()) progress_.setTotal(*bytes / card::kBlockSize);
    }
    return std::make_unique<CountingDeviceHandle>(std::move(device), progress_);
}

} // namespace cardterm
