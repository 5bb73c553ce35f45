#pragma once
// The seam between the card volume and the operating system. One implementation
// per platform (linux/LinuxVolumeBackend.h, windows/WindowsVolumeBackend.h);
// nothing above this header knows which one is built.

#include "core/image/ImageHeader.h"
#include "core/report/OpenFailure.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace card {

// Write opens for reading as well: what was written is read back before the
// write is called done, and asking the desktop's disk service (and so the
// user) a second time for that would be a second password prompt.
enum class AccessMode { Read, Write };

// Memory alignment for reads past the cache: the largest that any system's
// uncached reads ask for, so that one buffer does for every card.
inline constexpr std::size_t kReadBackAlignment = 4096;

// The platform's media type values; only "removable" lets a transfer go ahead.
inline constexpr std::int32_t kMediaTypeRemovable = 11;
inline constexpr std::int32_t kMediaTypeFixed = 12;

struct BlockRead {
    enum class Status { Block, EndOfVolume, Error };
    Status status = Status::Error;
    long errorNumber = 0; // the platform's error number when status is Error
};

// What a read of several blocks came to: how many whole blocks arrived, in
// order from the first, and what stopped it short of all of them (Block when
// nothing did).
struct BlocksRead {
    std::size_t blocks = 0;
    BlockRead stop{BlockRead::Status::Block, 0};
};

struct BlockWrite {
    bool ok = false;
    long errorNumber = 0; // the platform's error number when !ok
};

// What a write of several blocks came to: how many were taken, in order from
// the first, before the block whose write failed, and that failure (ok when
// every block was taken).
struct BlocksWritten {
    std::size_t blocks = 0;
    BlockWrite stop{true, 0};
};

// An open device. Destroying it closes the device; every path that opened one
// therefore closes it. A handle that wraps another hands on every call it
// does not change, those with a default here too (writeCardStart(),
// blankStartBytes(), blankCardStart()): a wrapper that drops them leaves the
// card's start unwritten, or a failed write's start in place.
class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;
    DeviceHandle() = default;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // The media type of the disk this handle really belongs to, or nothing when
    // the geometry query fails (for instance, the handle is not a disk at all).
    virtual std::optional<std::int32_t> queryMediaType() = 0;

    // The size of the volume, or nothing when the system cannot tell it.
    virtual std::optional<std::uint64_t> sizeInBytes() = 0;

    // The next whole block at the current position. A read that comes up short
    // is continued until the block is full or the volume ends.
    virtual BlockRead readBlock(Block& buffer) = 0;
    virtual BlockWrite writeBlock(const Block& buffer) = 0;

    // The next blocks, up to blocks.size(), as readBlock() gives them one by
    // one: those before a failure or the volume's end arrive, and the failure
    // is told after them, once. Fewer with nothing stopping them: more may
    // follow. A handle that reads in large requests gives what one holds (the
    // Linux handle, what its stretch read ahead through the cache holds); the
    // others give a block a call, so that a slow card's progress is told as
    // each block comes.
    virtual BlocksRead readBlocks(std::span<Block> blocks) {
        if (blocks.empty()) return {};
        const BlockRead read = readBlock(blocks.front());
        if (read.status != BlockRead::Status::Block) return {0, read};
        return {1, read};
    }

    // The next blocks, as writeBlock() takes them one by one: the first at
    // least, unless its write fails (then none, and the failure), and fewer
    // than all with nothing stopping them: the rest are handed over again. A
    // handle that writes in large requests takes a piece at once, without
    // copying each block on its way; the others take a block a call, so that
    // a slow card's progress is told as each block goes to it.
    virtual BlocksWritten writeBlocks(std::span<const Block> blocks) {
        if (blocks.empty()) return {};
        const BlockWrite written = writeBlock(blocks.front());
        return {written.ok ? std::size_t{1} : std::size_t{0}, written};
    }

    // Fills `buffer` from the card's bytes at `offset`, read from the card
    // itself, past every cache of the system: a card that acknowledged writes
    // it lost, or put them elsewhere, shows it only there. `offset` and the
    // buffer's size are whole blocks, the buffer's memory is aligned to a
    // block at least and to kReadBackAlignment for speed. EndOfVolume when
    // the volume ends before the buffer is full.
    virtual BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;

    // Pushes everything written so far to the card itself, apart from a card
    // start held back (see writeCardStart()). 0, or the platform's error number.
    virtual long flushToMedium() = 0;

    // Writes `bytes`, whole blocks, at `offset` out of the write's order, past
    // the system's cache where it can and pushed to the card itself before it
    // returns: the card then holds all of them, and a program killed during
    // the call leaves them all or none where the system allows. The next
    // block written follows them. `bytes` lies in memory aligned to
    // kReadBackAlignment.
    virtual BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;

    // Writes the card's start that this handle held back while the rest was
    // written, pushed to the card itself before it returns: the write's last
    // step, once everything beyond it is on the card and was read back. 0,
    // or the platform's error number; a handle that writes in plain order
    // holds nothing back and has nothing to write.
    virtual long writeCardStart() { return 0; }
    // How many of the card's first bytes this handle made blank before the
    // blocks beyond them and holds back still, until writeCardStart(); 0 for
    // a handle that writes in plain order.
    virtual std::uint64_t blankStartBytes() const { return 0; }

    // After a write that did not end as it should: the card's first bytes
    // made blank again where this handle put them there, so that a card
    // holding part of an image is not taken for a whole one. 0, or the
    // platform's error number; a handle that writes in plain order has
    // nothing to undo.
    virtual long blankCardStart() { return 0; }

    // The card's first `bytes` of its start (an image's, where it is
    // smaller) made blank now, before any block beyond them is handed over
    // (a write that probes the card first blanks them ahead of the probe),
    // as blankStartBytes() counts them from then on; again at each call,
    // the next block written following them, as after writeAt(). 0, or the
    // platform's error number; a handle that writes in plain order holds no
    // start back and blanks nothing.
    virtual long blankStartAhead(std::uint64_t /*bytes*/) { return 0; }
};

// An open device, or why there is none. A backend keeps its own kind of
// handle while it checks it, and hands it on as a DeviceHandle.
template <typename Handle>
class Opened {
public:
    template <typename Derived>
    Opened(std::unique_ptr<Derived> handle) : handle_(std::move(handle)) {}
    template <typename Derived>
    Opened(Opened<Derived>&& other)
        : handle_(std::move(other).take()), failure_(other.failure()), errorNumber_(other.errorNumber()),
          subject_(other.subject()) {}
    static Opened failed(OpenFailure failure, long errorNumber = 0, std::string subject = {}) {
        Opened none{std::unique_ptr<Handle>{}};
        none.failure_ = failure;
        none.errorNumber_ = errorNumber;
        none.subject_ = std::move(subject);
        return none;
    }

    explicit operator bool() const { return handle_ != nullptr; }
    Handle* operator->() const { return handle_.get(); }
    Handle& operator*() const { return *handle_; }
    std::unique_ptr<Handle> take() && { return std::move(handle_); }

    // Meaningful only when no device opened.
    OpenFailure failure() const { return failure_; }
    // The system's error number, where the failure came with one; 0 otherwise.
    long errorNumber() const { return errorNumber_; }
    // What the failure names, where it names something: for StillInUse the
    // mount points left mounted, ", " between them. Empty otherwise.
    const std::string& subject() const { return subject_; }

private:
    std::unique_ptr<Handle> handle_;
    OpenFailure failure_ = OpenFailure::SystemRefused;
    long errorNumber_ = 0;
    std::string subject_;
};

using OpenedDevice = Opened<DeviceHandle>;

// What the desktop offers for disks that the program has no right to open
// itself: on Linux, the disk service of the system bus, which asks the user
// for a password through the session's agent. The programs hand it to the
// backend; a platform without such a service is given none.
class DesktopDiskAccess {
public:
    enum class Unmount { Done, Failed, Unavailable };

    // What became of a request to open a device.
    struct DeviceOpen {
        enum class Outcome {
            Opened,
            ServiceMissing,  // no service to ask: none on the bus, or the bus itself is not there
            Refused,         // the service answered no (not authorised, busy, no such device)
            PromptCancelled, // the user dismissed the password prompt
        };
        Outcome outcome = Outcome::ServiceMissing;
        int descriptor = -1;      // Opened: the device's open descriptor, which the caller then owns
        std::string serviceError; // Refused: the service's own words, where it gave some
    };

    virtual ~DesktopDiskAccess() = default;
    // The device opened through the service, or why not. Writing opens
    // exclusively.
    virtual DeviceOpen openDevice(const std::string& devicePath, AccessMode mode) = 0;
    // Unmounts the file system on the device (a disk or one of its
    // partitions). Unavailable: the service could not be asked at all.
    virtual Unmount unmountFileSystem(const std::string& devicePath) = 0;
};

class VolumeBackend {
public:
    virtual ~VolumeBackend() = default;
    // Opens the raw volume that the drive text names, or says why no such
    // volume can be opened with that access.
    virtual OpenedDevice openDevice(std::string_view driveText, AccessMode mode) = 0;

    // A line for each drive letter from E on, saying which disk the letter
    // names (name, size, make, labels), in letter order; an empty line for a
    // letter that names none (a system whose letters are its own, such as
    // Windows, has gaps); the list ends with the last letter that names one.
    // Worked out afresh on every call, from the same listing that openDevice()
    // uses. Empty where the platform has nothing to tell.
    virtual std::vector<std::string> describeDrives() { return {}; }
};

// The backend of the platform the programs were built for, looking at the
// system's own devices; `desktop` may be null.
std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> desktop = nullptr);

} // namespace card
