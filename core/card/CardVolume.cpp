/*
 * Opens a card's raw volume through the backend and records why it cannot be transferred, if it
 * cannot; every other method hands its call to the held DeviceHandle and returns EBADF, an empty
 * result or nothing when no device is held.
 */
#include "core/card/CardVolume.h"

#include "core/card/VolumeBackend.h"

#include <cerrno>
#include <string>

namespace card {

CardVolume CardVolume::open(VolumeBackend& backend, std::string_view driveText, AccessMode mode) {
    OpenedDevice opened = backend.openDevice(driveText, mode);
    if (!opened) {
        // An open failure is reported at block 0 with the platform's error number, and carries the
        // backend's failure kind and subject.
        TransferReport report = reportAtBlock(Report::DriveOpenError, 0, opened.errorNumber());
        report.openFailure = opened.failure();
        report.subject = opened.subject();
        return CardVolume(nullptr, report);
    }
    std::unique_ptr<DeviceHandle> device = std::move(opened).take();
    const std::optional<bool> removable = device->isRemovable();
    // When removability cannot be told, the device is still kept and the refusal is
    // GeometryFailed.
    if (!removable) return CardVolume(std::move(device), reportOf(Report::GeometryFailed));
    if (!*removable) {
        TransferReport report = reportOf(Report::NotRemovable);
        // The refusal names the drive text so it can be shown while the device stays held.
        report.driveText = driveText;
        return CardVolume(std::move(device), report);
    }
    return CardVolume(std::move(device), std::nullopt);
}

std::optional<std::uint64_t> CardVolume::sizeInBlocks() {
    if (!device_) return std::nullopt;
    const std::optional<std::uint64_t> bytes = device_->sizeInBytes();
    if (!bytes) return std::nullopt;
    // Integer division drops a trailing part block: 1,000,000 bytes gives 1953 blocks (999,936
    // bytes).
    return *bytes / kBlockSize;
}

BlockRead CardVolume::readNextBlock(Block& buffer) {
    if (!device_) return {BlockRead::Status::Error, EBADF};
    return device_->readBlock(buffer);
}

BlocksRead CardVolume::readNextBlocks(std::span<Block> blocks) {
    if (!device_) return {0, {BlockRead::Status::Error, EBADF}};
    return device_->readBlocks(blocks);
}

BlockWrite CardVolume::writeNextBlock(const Block& buffer) {
    if (!device_) return {false, EBADF};
    return device_->writeBlock(buffer);
}

BlocksWritten CardVolume::writeNextBlocks(std::span<const Block> blocks) {
    if (!device_) return {0, {false, EBADF}};
    return device_->writeBlocks(blocks);
}

long CardVolume::flushToCard() {
    if (!device_) return EBADF;
    return device_->flushToMedium();
}

long CardVolume::writeCardStart() {
    if (!device_) return EBADF;
    return device_->writeCardStart();
}

std::int64_t CardVolume::blankStartBlocks() const {
    if (!device_) return 0;
    return static_cast<std::int64_t>(device_->blankStartBytes() / kBlockSize);
}

void CardVolume::blankCardStart() {
    // The device's error number is discarded here.
    if (device_) device_->blankCardStart();
}

long CardVolume::blankStartAhead(std::int64_t blocks) {
    if (!device_) return EBADF;
    // A count of zero or less never reaches the device; otherwise blocks become bytes, so 2048
    // blocks ask for 1,048,576.
    if (blocks <= 0) return 0;
    return device_->blankStartAhead(static_cast<std::uint64_t>(blocks) * kBlockSize);
}

BlockRead CardVolume::readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (!device_) return {BlockRead::Status::Error, EBADF};
    return device_->readBack(offset, buffer);
}

BlockWrite CardVolume::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!device_) return {false, EBADF};
    return device_->writeAt(offset, bytes);
}

// After this, isOpen() is false and every call fails with EBADF.
void CardVolume::close() { device_.reset(); }

} // namespace card
