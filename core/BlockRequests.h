#pragma once
// The transfers move a card one 512-byte block at a time; a system that hands
// every read and write of a raw disk to the card reader as a request of its
// own (Windows does, for uncached handles) is then slow by the request, not by
// the byte: a USB reader answers a few thousand requests a second, and a flash
// card rewrites a whole page for each small write. BlockRequests stands
// between the two: it reads ahead and writes behind in large requests, each
// lying within one multiple of the request size, so that every request is
// aligned for any sector size a card may have.
//
// The request that holds the card's first bytes is written last, after all
// others and before the flush: a new partition table on block 0 makes a
// system describe partitions whose contents are not yet written, and offer to
// format them.

#include "VolumeBackend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace card {

inline constexpr std::size_t kRequestBytes = 1024 * 1024;

// What the system answered to one positioned read: with status Block, `bytes`
// tells how many arrived (fewer only at the volume's end).
struct RequestRead {
    BlockRead result;
    std::size_t bytes = 0;
};

// What BlockRequests asks of the system: reads and writes that name their
// place on the card, from and into memory aligned to kRequestAlignment.
class RequestDevice {
public:
    virtual ~RequestDevice() = default;
    virtual RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;
    // Writes all of `bytes`, or fails with the platform's error number.
    virtual BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Pushes what was written to the card itself: 0, or the error number.
    virtual long flush() = 0;
};

// Memory alignment of every request: a page, more than any sector.
inline constexpr std::size_t kRequestAlignment = 4096;

class BlockRequests {
public:
    // `cardLength`: the card's length in bytes when the system tells it;
    // reading stops there. `requestBytes`: a whole number of blocks.
    BlockRequests(RequestDevice& device, std::optional<std::uint64_t> cardLength,
                  std::size_t requestBytes = kRequestBytes);
    ~BlockRequests();
    BlockRequests(const BlockRequests&) = delete;
    BlockRequests& operator=(const BlockRequests&) = delete;

    // The block at the current position. A request that fails is read again
    // block by block, so that a failure names the block that cannot be read:
    // the blocks before it are delivered first.
    BlockRead readBlock(Block& buffer);

    // Takes the block at the current position. A failed write request is
    // reported by the block that completed it (within one request of the
    // block the card refused).
    BlockWrite writeBlock(const Block& buffer);

    // Writes what waits, the card's first request last, then flushes. 0, or
    // the error number.
    long flush();

    // Writes what waits, the first request last, ignoring failures: what
    // was taken before a failure reaches the card as it would have.
    void writeOutRemaining();

private:
    struct Buffer;
    struct Pending {
        std::unique_ptr<Buffer> buffer;
        std::uint64_t start = 0;
        std::size_t bytes = 0;
    };

    bool fillAhead();
    void readBlockByBlock(std::uint64_t start, std::size_t length);
    std::size_t requestLengthAt(std::uint64_t offset) const;
    long submit(Pending& request);
    long writeOut(Pending& request);

    RequestDevice& device_;
    std::optional<std::uint64_t> cardLength_;
    std::size_t requestBytes_;
    std::uint64_t position_ = 0;

    // Read ahead: the bytes of [aheadStart_, aheadStart_ + aheadBytes_), and
    // what stopped them short of the request, at aheadStart_ + aheadBytes_.
    std::unique_ptr<Buffer> ahead_;
    std::uint64_t aheadStart_ = 0;
    std::size_t aheadBytes_ = 0;
    std::optional<BlockRead> aheadStop_;

    Pending behind_; // written blocks waiting for their request to fill
    Pending first_;  // the request at the card's start, held until the end
};

} // namespace card
