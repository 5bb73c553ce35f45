#pragma once
// The card's raw volume, opened from a drive text, checked to be removable
// media, then read or written block by block from its first byte.

#include "MessageBoxSink.h"
#include "VolumeBackend.h"

#include <memory>
#include <optional>
#include <string_view>

namespace card {

inline constexpr const char* kTextDriveOpenError = "MMC drive open error";
inline constexpr const char* kTextGeometryFailed = "IOCTL_DISK_GET_DRIVE_GEOMETRY failed";
inline constexpr const char* kTextNotRemovablePrefix = "your system does not recognize a removable media at >";

class CardVolume {
public:
    // Opens and checks; on failure the report has already been shown and
    // nothing is left open.
    static std::optional<CardVolume> openAndCheck(VolumeBackend& backend, std::string_view driveText,
                                                  AccessMode mode, MessageBoxSink& messages);

    // Whole blocks on the card, or nothing when its size cannot be known.
    std::optional<std::uint64_t> sizeInBlocks();
    BlockRead readNextBlock(Block& buffer);
    BlockWrite writeNextBlock(const Block& buffer);
    long flushToCard();
    // What the card itself holds at `offset`, past every cache (see DeviceHandle::readBack).
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer);
    void close();
    bool isOpen() const { return device_ != nullptr; }

private:
    explicit CardVolume(std::unique_ptr<DeviceHandle> device) : device_(std::move(device)) {}
    std::unique_ptr<DeviceHandle> device_;
};

} // namespace card
