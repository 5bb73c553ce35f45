#pragma once
// The transfers move a card in 512-byte blocks, one or a piece a call; a
// system that hands every read and write of a raw disk to the card reader as
// a request of its own (Windows does, for uncached handles) is then slow by
// the request, not by the byte: a USB reader answers a few thousand requests
// a second, and a flash card rewrites a whole page for each small write.
// BlockRequests stands between the two: it reads ahead and writes behind in
// large requests, each lying within one multiple of the request size, and
// moves a whole request straight between the card and a caller's memory
// that is aligned as requests are. Such a system also refuses any request
// that is not whole sectors at a whole sector's place, and a reader's
// sectors may be larger than a block (2048 or 4096 bytes): every request is
// whole sectors, and a write of part of a sector reads the sector
// first. The card's first MiB is written out of order, last, by the write
// above (CardStartWrittenLast): writeAt() takes it whole.

#include "core/card/DeviceHandle.h"
#include "core/card/DeviceStatus.h"
#include "core/system/Block.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace card {

// What the system answered to one positioned read: with status Block, `bytes`
// tells how many arrived (fewer at the volume's end, or where the card ended
// before its length); with status Error, how many arrived before the failure.
struct RequestRead {
    BlockRead result;
    std::size_t bytes = 0;
};

// What BlockRequests asks of the system: reads and writes that name their
// place on the card, from and into memory aligned to kRequestAlignment.
class RequestDevice {
public:
    virtual ~RequestDevice() = default;
    // Fills `bytes` from the card at `offset`, through whatever cache the
    // system keeps; fewer bytes with status Block where the volume ends.
    virtual RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;
    // As readAt(), from the card itself, past every cache of the system: the
    // read back, and a failed request asked again sector by sector (a cache
    // fails a whole read-ahead window for one bad sector). readAt() itself
    // for a device whose reads all go past the cache.
    virtual RequestRead readPastCacheAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
        return readAt(offset, bytes);
    }
    // Writes all of `bytes`, or fails with the platform's error number.
    virtual BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Pushes what was written to the card itself: 0, or the error number.
    virtual long flush() = 0;
    // The platform's error number for a card that ends before its length, as
    // a card pulled from its reader does.
    virtual long earlyEndErrorNumber() const = 0;
};

// Does not own its RequestDevice, which must outlive it. Used from one
// thread at a time, as the device it serves (see DeviceHandle).
class BlockRequests {
public:
    // `cardLength`: the card's length in bytes when the system tells it;
    // reading stops there, and a card that ends before it fails the read.
    // `requestBytes`: a whole number of sectors. `sectorBytes`: the card's
    // sector, a power of two from kBlockSize to kRequestAlignment.
    BlockRequests(RequestDevice& device, std::optional<std::uint64_t> cardLength,
                  std::size_t requestBytes = kRequestBytes, std::size_t sectorBytes = kBlockSize);
    ~BlockRequests();
    BlockRequests(const BlockRequests&) = delete;
    BlockRequests& operator=(const BlockRequests&) = delete;

    // The block at the current position. A request that fails, or that comes
    // up short before the card's length, is read again sector by sector, so
    // that a failure names the sector that cannot be read, by its first block:
    // the blocks before it are delivered first. The card cannot name a block
    // within a sector.
    BlockRead readBlock(Block& buffer);
    // The blocks at the current position, as readBlock() gives them one by
    // one, up to the end of what the last request brought: a piece a
    // request, the next request asked for by the next call. Memory aligned
    // to kRequestAlignment that takes a whole request is read into straight,
    // without a copy.
    BlocksRead readBlocks(std::span<Block> blocks);

    // What a read that stopped short at `offset` met: the card's end, or,
    // before the card's length, a failure with the device's error number.
    BlockRead endAt(std::uint64_t offset) const;

    // Takes the block at the current position. A failed write request is
    // reported by the block that completed it (within one request of the
    // block the card refused).
    BlockWrite writeBlock(const Block& buffer);
    // The blocks at the current position, as writeBlock() takes them one by
    // one: the same requests, and a failure reported by the same block. A
    // request's worth at a request's start, in memory aligned to
    // kRequestAlignment, with nothing waiting before it, is written straight
    // from the caller's memory, without a copy.
    BlocksWritten writeBlocks(std::span<const Block> blocks);

    // Writes what waits, then flushes. 0, or the error number.
    long flush();

    // Writes what waits, ignoring failures: what was taken before a failure
    // reaches the card as it would have.
    void writeOutRemaining();

    // Writes what waits, then `bytes` at `offset` in one request, and flushes:
    // a write out of the order (the card's start, written last). `offset` and
    // the size are whole blocks; sectors they cover in part are read first,
    // and a failure of that read fails the write with its error number. The
    // next block written follows them. 0, or the error number.
    long writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);

    // The read after a write that checks it: whole blocks at a block's place,
    // with neither the read ahead nor the position touched. Block when every
    // asked byte arrived; a read that comes up short is what endAt() says of
    // the first block that did not arrive.
    BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer);

private:
    struct Buffer;
    struct Pending {
        std::unique_ptr<Buffer> buffer;
        std::uint64_t start = 0;
        std::size_t bytes = 0;
    };

    bool aheadHolds(std::uint64_t offset) const;
    std::optional<BlockRead> readAheadOrStop();
    std::optional<BlocksRead> readStraight(std::span<Block> blocks);
    void fillAhead();
    void readSectorBySector(std::uint64_t start, std::size_t length);
    std::size_t requestLengthAt(std::uint64_t offset) const;
    // Blocks a step of a write took, and the error number of the request
    // they completed, or 0.
    struct Taken {
        std::size_t blocks = 0;
        long error = 0;
    };
    Taken writeStraight(std::span<const Block> blocks);
    Taken takeBehind(std::span<const Block> blocks);
    long writeOut(Pending& request);
    long writeSectors(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    long readSectorToRewrite(std::uint64_t offset, std::span<std::uint8_t> into);
    std::span<std::uint8_t> sectorMemory();
    BlockRead readSector(std::uint64_t offset, std::span<std::uint8_t> into);
    BlockRead readBackResult(std::uint64_t offset, std::size_t asked, const RequestRead& read) const;
    bool fitsTheDevice(std::uint64_t offset, std::size_t size, const std::uint8_t* memory) const;
    std::uint64_t sectorStartOf(std::uint64_t offset) const;
    std::uint64_t sectorEndOf(std::uint64_t offset) const;

    RequestDevice& device_;
    std::optional<std::uint64_t> cardLength_;
    std::size_t sectorBytes_;
    std::size_t requestBytes_;
    std::uint64_t position_ = 0;

    // Read ahead: the bytes of [aheadStart_, aheadStart_ + aheadBytes_), and
    // what stopped them short of the request, at aheadStart_ + aheadBytes_.
    std::unique_ptr<Buffer> ahead_;
    std::uint64_t aheadStart_ = 0;
    std::size_t aheadBytes_ = 0;
    std::optional<BlockRead> aheadStop_;

    Pending behind_; // written blocks waiting for their request to fill

    std::unique_ptr<Buffer> sector_; // one sector asked alone, in memory aligned as a request's
};

} // namespace card
