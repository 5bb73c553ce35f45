#pragma once
// Windows: the block I/O of one open volume handle. The handle class takes any
// open handle, so that tests can drive the real block calls through a handle
// to an ordinary file.

#include "VolumeBackend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace card {

// The platform's HANDLE, spelled without <windows.h> so that this header
// drags no system macros into the code that includes it.
using NativeHandle = void*;

// Whether a failed block read is the end of the volume rather than a read
// error. Drivers report the end with ERROR_HANDLE_EOF, or with
// ERROR_SECTOR_NOT_FOUND, which also means a sector that cannot be found in
// the middle of a damaged card: that one is the end only at the volume's
// length, when the length is known.
bool readFailureIsEndOfVolume(unsigned long error, std::optional<std::uint64_t> position,
                              std::optional<std::uint64_t> volumeLength);

struct NativeHandleCloser {
    void operator()(NativeHandle handle) const;
};
using OwnedNativeHandle = std::unique_ptr<void, NativeHandleCloser>;

// Owns one open handle and closes it when destroyed, with the second handle
// that reads past the system's cache once it is opened.
class WindowsDeviceHandle final : public DeviceHandle {
public:
    explicit WindowsDeviceHandle(NativeHandle handle) : handle_(handle) {}
    ~WindowsDeviceHandle() override;

    std::optional<std::int32_t> queryMediaType() override;
    std::optional<std::uint64_t> sizeInBytes() override;
    BlockRead readBlock(Block& buffer) override;
    BlockWrite writeBlock(const Block& buffer) override;
    long flushToMedium() override;
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

private:
    std::optional<std::uint64_t> position() const;

    NativeHandle handle_;
    OwnedNativeHandle uncached_;
};

// Opens `path` the way a card volume is opened (existing only, shared for
// reading and writing, no buffering flags); nothing when it does not open.
std::unique_ptr<DeviceHandle> openRawVolume(const std::string& path, AccessMode mode);

} // namespace card
