#pragma once
// Windows: the block I/O of one open disk or volume handle. The handle class
// takes any open handle, so that tests can drive the real block calls through
// a handle to an ordinary file.
//
// Raw handles are opened past the system's cache, and every read and write
// is then one request to the card reader: the blocks travel in large aligned
// requests (BlockRequests), read ahead and written behind.

#include "core/card/BlockRequests.h"
#include "core/card/AccessMode.h"
#include "core/card/DeviceHandle.h"
#include "core/card/OpenedDevice.h"
#include "core/card/windows/DiskVolumes.h"
#include "core/card/windows/VolumeLockRetry.h"
#include "core/card/windows/WindowsSystem.h"

#include <cstdint>
#include <functional>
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
// the middle of a damaged card; ERROR_HANDLE_EOF before the length comes from
// a card pulled from its reader, whose length the system has set to 0. Either
// is the end only at the volume's length, when the length is known.
bool readFailureIsEndOfVolume(unsigned long error, std::optional<std::uint64_t> position,
                              std::optional<std::uint64_t> volumeLength);

// Whether a failed lock is worth another try: the volume is held open by
// someone else for now.
LockAttempt lockAttemptAfter(unsigned long error);

// The number of the device an open disk or volume handle belongs to, as
// IOCTL_STORAGE_GET_DEVICE_NUMBER tells it; nothing when the system does not
// tell it. The handle may have been opened with no access rights.
std::optional<DeviceNumber> deviceNumberOf(NativeHandle handle);
// The same, where the device is a disk; nothing for any other device (a
// CD-ROM drive has numbers of its own).
std::optional<std::uint32_t> diskNumberOf(NativeHandle handle);

struct NativeHandleCloser {
    void operator()(NativeHandle handle) const;
};
using OwnedNativeHandle = std::unique_ptr<void, NativeHandleCloser>;

// Owns one open handle and closes it when destroyed, after the blocks still
// waiting have been written and the volumes held with it released.
class WindowsDeviceHandle : public DeviceHandle {
public:
    // `requestBytes`: the size of the requests the blocks travel in.
    explicit WindowsDeviceHandle(NativeHandle handle, std::size_t requestBytes = kRequestBytes);
    ~WindowsDeviceHandle() override;

    // Locks the handle's own volume (a card that is the volume behind its
    // letter) for this handle alone, asking again after the schedule's
    // pauses while others hold it open, then dismounts its file system,
    // which would otherwise refuse writes into the blocks it owns. The lock
    // is released when the handle is closed. 0, or the error number of the
    // lock or dismount that failed.
    long takeVolume(const LockRetrySchedule& schedule, const Pause& pause);

    // The volumes of the card's disk, taken for this handle's writes:
    // released once its last write is on the card, before it closes, and
    // only after the system has been told the disk's new layout.
    void holdVolumes(HeldVolumes volumes);

    // diskNumberOf() this handle.
    virtual std::optional<std::uint32_t> diskNumber() { return diskNumberOf(handle_); }
    // The card's sector, which every request of an unbuffered handle must
    // be made of: the geometry's, or a block where the system does not tell.
    virtual std::size_t sectorBytes();
    // True only when the system says the card refuses writes.
    virtual bool writeProtected();
    // How many times the medium in the drive has changed since its driver
    // started (IOCTL_STORAGE_CHECK_VERIFY2): another card put into the same
    // reader counts one up, though the disk keeps its number. Nothing when
    // the system does not tell it (no medium, or no count kept).
    virtual std::optional<std::uint32_t> mediaChangeCount();

    // The geometry's media type is removable media (isRemovableMedia()).
    std::optional<bool> isRemovable() override;
    std::optional<std::uint64_t> sizeInBytes() override;
    BlockRead readBlock(Block& buffer) override;
    BlocksRead readBlocks(std::span<Block> blocks) override;
    BlockWrite writeBlock(const Block& buffer) override;
    BlocksWritten writeBlocks(std::span<const Block> blocks) override;
    long flushToMedium() override;
    // Through the handle itself, which the system does not cache; call it
    // after flushToMedium(), which writes what still waits.
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    // In one request: the handle is past the system's cache already.
    BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

protected:
    // For stand-ins of a system that tests play back, in place of the
    // kernel's answers: what every request to the card passes through, how
    // the system is told of a new layout, and what sees the handle closed
    // (last, after the volumes were released).
    struct StandInCalls {
        std::function<std::unique_ptr<RequestDevice>(RequestDevice& kernel)> filterRequests;
        std::function<void()> announceLayout;
        std::function<void()> closed;
    };
    void playBack(StandInCalls calls) { standIn_ = std::move(calls); }

private:
    class KernelRequests;
    BlockRequests& requests();
    void announceLayout();

    NativeHandle handle_;
    std::size_t requestBytes_;
    bool locked_ = false;
    bool holdsDisk_ = false;
    bool wrote_ = false;
    HeldVolumes heldVolumes_;
    StandInCalls standIn_;
    std::unique_ptr<KernelRequests> kernel_;
    std::unique_ptr<RequestDevice> filtered_;
    std::unique_ptr<BlockRequests> requests_;
};

// Opens `path` (a disk or a volume) the way a card is opened: existing only,
// shared for reading and writing, past the system's cache; the system's error
// when it does not open.
Opened<WindowsDeviceHandle> openRawDevice(const std::string& path, AccessMode mode,
                                          std::size_t requestBytes = kRequestBytes);

} // namespace card
