#pragma once
// Windows: the block I/O of one open volume handle. The handle class takes any
// open handle, so that tests can drive the real block calls through a handle
// to an ordinary file.
//
// Writes are pushed to the card a stretch at a time: whatever the system
// holds back of a finished stretch is written out before the next block, so
// that the bar never runs ahead of the card by more than a stretch and a
// write error shows within a stretch of the block that caused it.

#include "VolumeBackend.h"
#include "VolumeLockRetry.h"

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

// The stretch after which written blocks are pushed to the card.
inline constexpr std::uint64_t kWriteBackStretchBytes = 1024 * 1024;

// Whether a failed lock is worth another try: the volume is held open by
// someone else for now.
LockAttempt lockAttemptAfter(unsigned long error);

struct NativeHandleCloser {
    void operator()(NativeHandle handle) const;
};
using OwnedNativeHandle = std::unique_ptr<void, NativeHandleCloser>;

// Owns one open handle and closes it when destroyed, with the second handle
// that reads past the system's cache once it is opened.
class WindowsDeviceHandle final : public DeviceHandle {
public:
    // `writeBackStretch`: 0 leaves the written blocks to the system until the flush.
    explicit WindowsDeviceHandle(NativeHandle handle, std::uint64_t writeBackStretch = kWriteBackStretchBytes)
        : handle_(handle), writeBackStretch_(writeBackStretch) {}
    ~WindowsDeviceHandle() override;

    // Locks the volume for this handle alone, asking again after the
    // schedule's pauses while others hold it open, then dismounts its file
    // system, which would otherwise refuse writes into the blocks it owns.
    // The lock is released when the handle is closed. 0, or the error number
    // of the lock or dismount that failed.
    long takeVolume(const LockRetrySchedule& schedule,
                    const std::function<void(std::chrono::milliseconds)>& pause);

    std::optional<std::int32_t> queryMediaType() override;
    std::optional<std::uint64_t> sizeInBytes() override;
    BlockRead readBlock(Block& buffer) override;
    BlockWrite writeBlock(const Block& buffer) override;
    long flushToMedium() override;
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

private:
    std::optional<std::uint64_t> position() const;
    BlockRead readAt(NativeHandle from, std::uint64_t offset, std::span<std::uint8_t> buffer);

    NativeHandle handle_;
    OwnedNativeHandle uncached_;
    std::uint64_t writeBackStretch_;
    std::uint64_t writtenBytes_ = 0;
    bool locked_ = false;
    bool readBackThroughOwnHandle_ = false;
};

// Opens `path` the way a card volume is opened (existing only, shared for
// reading and writing, no buffering flags); nothing when it does not open.
std::unique_ptr<WindowsDeviceHandle> openRawVolume(const std::string& path, AccessMode mode,
                                                   std::uint64_t writeBackStretch = kWriteBackStretchBytes);

} // namespace card
