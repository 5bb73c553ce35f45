#pragma once
// Linux: the requests that BlockRequests makes of a card, on the card's own
// open descriptor. Reads go through the system's cache, where the kernel's
// read-ahead keeps the card busy, until the descriptor is switched past it
// for a write; what must come from the card itself (the read back, and a
// failed request asked again sector by sector) is read past the cache in any
// case. A second open of the device would need the right to open it, which a
// card opened through the desktop's disk service does not give: the one
// descriptor is switched (O_DIRECT) instead, and back.

#include "core/card/BlockRequests.h"
#include "core/system/SystemStatus.h"

#include <cstdint>
#include <optional>
#include <span>

namespace card {

// Reads `bytes` at `offset`, call after call, until they are all there, the
// descriptor's end (fewer bytes, and no error) or a failure (its errno, and
// the bytes that came before it). A call interrupted by a signal is made again.
SystemStatus preadFully(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset);
// Writes all of `bytes` at `offset`, or fails with the errno (ENOSPC where
// the descriptor takes no more); interrupted calls are made again.
SystemStatus pwriteFully(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The descriptor switched past the system's cache (O_DIRECT) while this
// object lives, and back to its own flags after. Reads and writes past the
// cache must be whole sectors at a whole sector's place, from memory aligned
// as requests are. Does not own the descriptor, which must outlive it.
class UncachedSwitch {
public:
    explicit UncachedSwitch(int fd);
    ~UncachedSwitch();
    UncachedSwitch(const UncachedSwitch&) = delete;
    UncachedSwitch& operator=(const UncachedSwitch&) = delete;

    // False when the descriptor does not take the switch: it then reads and
    // writes through the cache as before.
    bool active() const { return flagsBefore_.has_value(); }

private:
    int fd_;
    std::optional<int> flagsBefore_; // the flags to go back to; nothing when nothing was switched
};

// Does not own the descriptor, which must outlive it. Used from one thread
// at a time, as the device it serves.
class DescriptorRequests final : public RequestDevice {
public:
    explicit DescriptorRequests(int fd) : fd_(fd) {}

    // Switches the descriptor past the cache for the rest of this object's
    // life, as a write wants: nothing waits in the system's cache, and the
    // bar shows what the card has taken. False where the descriptor does not
    // take it; the requests then go through the cache, each pushed to the card
    // as the next is written.
    bool goPastTheCache();

    // Through the cache until goPastTheCache(), past it after.
    RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override;
    // Past the cache: switched for the call, or, where the descriptor does
    // not take the switch (or refuses the range), through a cache whose copy
    // of the range was dropped first.
    RequestRead readPastCacheAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override;
    BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    long flush() override;
    // A card pulled from its reader reads as empty once the kernel has set
    // its size to 0: an input/output error.
    long earlyEndErrorNumber() const override;

private:
    RequestRead readThroughDroppedCache(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    long pushThroughTheCache(std::uint64_t offset, std::size_t size);

    int fd_;
    std::optional<UncachedSwitch> uncached_; // held while writing
    // Written through the cache: the request whose push to the card is under
    // way, waited for when the next is written.
    std::uint64_t pushedOffset_ = 0;
    std::size_t pushedSize_ = 0;
};

} // namespace card
