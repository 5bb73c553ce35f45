#pragma once
// An open card device, as the card volume moves its blocks through it. One
// implementation per platform (linux/LinuxDeviceHandle.h,
// windows/WindowsDeviceHandle.h), and the wrappers that change a few of its
// calls (ForwardingDevice.h).

#include "core/card/DeviceStatus.h"
#include "core/system/Block.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace card {

// The size of one request to the card: the device layer moves blocks in
// requests this large, each within one multiple of it, since a reader
// answers a few thousand requests a second and a flash card rewrites a whole
// page for each small write.
inline constexpr std::size_t kRequestBytes = 1024 * 1024;

// Memory alignment of a request, and of every read past the cache: a page,
// more than any card's sector and the largest that any system's uncached
// reads ask for, so that one buffer does for every card.
inline constexpr std::size_t kRequestAlignment = 4096;

// The name the transfers know the alignment by.
inline constexpr std::size_t kReadBackAlignment = kRequestAlignment;

// An open device. Destroying it closes the device; every path that opened one
// therefore closes it. A handle that wraps another hands on every call it
// does not change, those with a default here too (writeCardStart(),
// blankStartBytes(), blankCardStart()): a wrapper that drops them leaves the
// card's start unwritten, or a failed write's start in place.
//
// Calls are not synchronised: one thread at a time may call a handle (the
// transfer's thread, or the read back's own thread while the transfer's
// waits for it). Reads and writes go on from the position the last one left.
class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;
    DeviceHandle() = default;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // Whether the disk this handle really belongs to is removable media, the
    // only kind a transfer takes; nothing when the system cannot tell (its
    // geometry query fails: the handle is not a disk at all, say).
    virtual std::optional<bool> isRemovable() = 0;

    // The size of the volume in bytes, or nothing when the system cannot tell it.
    virtual std::optional<std::uint64_t> sizeInBytes() = 0;

    // The next whole block at the current position. A read that comes up short
    // is continued until the block is full or the volume ends.
    virtual BlockRead readBlock(Block& buffer) = 0;
    // The block at the current position written, or the platform's error number.
    virtual BlockWrite writeBlock(const Block& buffer) = 0;

    // The next blocks, up to blocks.size(), as readBlock() gives them one by
    // one: those before a failure or the volume's end arrive, and the failure
    // is told after them, once. Fewer with nothing stopping them: more may
    // follow. A handle that reads in large requests gives what one holds; the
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
    // block at least and to kRequestAlignment for speed. Block when the whole
    // buffer arrived; EndOfVolume when the volume ends before the buffer is
    // full. The position of readBlock() and writeBlock() stays where it was.
    virtual BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;

    // Pushes everything written so far to the card itself, apart from a card
    // start held back (see writeCardStart()). 0, or the platform's error number.
    virtual long flushToMedium() = 0;

    // Writes `bytes`, whole blocks, at `offset` out of the write's order, past
    // the system's cache where it can and pushed to the card itself before it
    // returns: the card then holds all of them, and a program killed during
    // the call leaves them all or none where the system allows. The next
    // block written follows them. `bytes` lies in memory aligned to
    // kRequestAlignment.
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

} // namespace card
