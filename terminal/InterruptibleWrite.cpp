#include "terminal/InterruptibleWrite.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace cardterm {
namespace {

// The platform's error number for an operation cancelled: what a stopped
// write's next piece fails with, which the report then names.
#ifdef _WIN32
constexpr long kStoppedError = ERROR_OPERATION_ABORTED;
#else
constexpr long kStoppedError = ECANCELED;
#endif

class StoppedWrites final : public card::DeviceHandle {
public:
    StoppedWrites(std::unique_ptr<card::DeviceHandle> device, const Interruption& interruption,
                  std::atomic<bool>& startLeftBlank)
        : device_(std::move(device)), interruption_(interruption), startLeftBlank_(startLeftBlank) {}
    // What the card's start was left as when the write let go of the card:
    // blank before the image's start went to it, or blanked again after a
    // failure that followed it (a write that ended done says so itself).
    ~StoppedWrites() override { startLeftBlank_ = device_->blankStartBytes() > 0 || startWriteTried_; }
    StoppedWrites(const StoppedWrites&) = delete;
    StoppedWrites& operator=(const StoppedWrites&) = delete;

    std::optional<std::int32_t> queryMediaType() override { return device_->queryMediaType(); }
    std::optional<std::uint64_t> sizeInBytes() override { return device_->sizeInBytes(); }
    card::BlockRead readBlock(card::Block& buffer) override { return device_->readBlock(buffer); }
    card::BlocksRead readBlocks(std::span<card::Block> blocks) override { return device_->readBlocks(blocks); }
    card::BlockWrite writeBlock(const card::Block& buffer) override {
        if (interruption_.stopRequested()) return kStopped;
        return device_->writeBlock(buffer);
    }
    card::BlocksWritten writeBlocks(std::span<const card::Block> blocks) override {
        if (interruption_.stopRequested()) return {0, kStopped};
        return device_->writeBlocks(blocks);
    }
    card::BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return device_->readBack(offset, buffer);
    }
    long flushToMedium() override { return device_->flushToMedium(); }
    card::BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return device_->writeAt(offset, bytes);
    }
    // Stopped during the read back, the write ends before the image's start
    // goes to the card: the card stays blank at its start.
    long writeCardStart() override {
        if (interruption_.stopRequested()) return kStoppedError;
        startWriteTried_ = true;
        return device_->writeCardStart();
    }
    std::uint64_t blankStartBytes() const override { return device_->blankStartBytes(); }
    long blankCardStart() override { return device_->blankCardStart(); }

private:
    static constexpr card::BlockWrite kStopped{false, kStoppedError};

    std::unique_ptr<card::DeviceHandle> device_;
    const Interruption& interruption_;
    std::atomic<bool>& startLeftBlank_;
    bool startWriteTried_ = false;
};

} // namespace

card::OpenedDevice InterruptibleBackend::openDevice(std::string_view driveText, card::AccessMode mode) {
    card::OpenedDevice opened = backend_.openDevice(driveText, mode);
    if (!opened || mode != card::AccessMode::Write) return opened;
    // Only now: a signal before the open ends the run with the card as it was.
    interruption_.stopInsteadOfEnding();
    return std::make_unique<StoppedWrites>(std::move(opened).take(), interruption_, startLeftBlank_);
}

} // namespace cardterm
