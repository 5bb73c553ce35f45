/*
 * Opens a raw device through the backend and keeps it only when its media type reads as removable,
 * showing one error message at each failed step and returning nothing. The other methods forward
 * to the held device handle, and each answers EBADF once close() has dropped it.
 */
#include "CardVolume.h"

#include <cerrno>
#include <string>

namespace card {

std::optional<CardVolume> CardVolume::openAndCheck(VolumeBackend& backend, std::string_view driveText,
                                                   AccessMode mode, MessageBoxSink& messages) {
    std::unique_ptr<DeviceHandle> device = backend.openDevice(driveText, mode);
    if (!device) {
        messages.showMessage(kTextDriveOpenError, kCaptionError);
        return std::nullopt;
    }
    const std::optional<std::int32_t> mediaType = device->queryMediaType();
    if (!mediaType) {
        messages.showMessage(kTextGeometryFailed, kCaptionError);
        return std::nullopt;
    }
    // Any media type other than removable is refused, with the drive text appended to the
    // message's prefix so the user sees which drive was rejected.
    if (*mediaType != kMediaTypeRemovable) {
        messages.showMessage(kTextNotRemovablePrefix + std::string(driveText), kCaptionError);
        return std::nullopt;
    }
    return CardVolume(std::move(device));
}

std::optional<std::uint64_t> CardVolume::sizeInBlocks() {
    if (!device_) return std::nullopt;
    const std::optional<std::uint64_t> bytes = device_->sizeInBytes();
    if (!bytes) return std::nullopt;
    // Integer division drops a trailing part block: 1,000,000 bytes gives 1953 blocks (999,936
    // bytes), and the last 64 bytes are never counted.
    return *bytes / kBlockSize;
}

BlockRead CardVolume::readNextBlock(Block& buffer) {
    if (!device_) return {BlockRead::Status::Error, EBADF};
    return device_->readBlock(buffer);
}

BlockWrite CardVolume::writeNextBlock(const Block& buffer) {
    if (!device_) return {false, EBADF};
    return device_->writeBlock(buffer);
}

long CardVolume::flushToCard() {
    if (!device_) return EBADF;
    return device_->flushToMedium();
}

BlockRead CardVolume::readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (!device_) return {BlockRead::Status::Error, EBADF};
    return device_->readBack(offset, buffer);
}

// After this, isOpen() is false and every forwarding method fails with EBADF instead of touching a
// device.
void CardVolume::close() { device_.reset(); }

} // namespace card
