#pragma once
// What the card write put onto the card, kept as it went: how many blocks,
// and a digest of each stretch of them. The card is compared with these
// afterwards, so that checking it costs a read of the card and little else.

#include "core/image/ImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace card {

// 1 MiB: a digest of 16 bytes per stretch keeps even the largest image's
// digests small.
inline constexpr std::int64_t kStretchBlocks = 2048;

struct StretchDigest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const StretchDigest&, const StretchDigest&) = default;
};

// XXH3, 128 bits, of `bytes`: fast enough to keep up with a read of the card.
StretchDigest digestOf(std::span<const std::uint8_t> bytes);

// Not guarded: filled and then read on the transfer's own thread.
class WrittenBlocks {
public:
    // The next blocks written, in order; none after finish().
    void add(std::span<const Block> blocks);
    // Takes the digest of the last stretch, which may be shorter.
    void finish();

    // The blocks added so far.
    std::int64_t count() const { return count_; }
    // After finish(): stretch i holds blocks i * kStretchBlocks on.
    const std::vector<StretchDigest>& stretchDigests() const { return digests_; }

private:
    std::vector<std::uint8_t> stretch_; // the blocks of the stretch not yet digested
    std::vector<StretchDigest> digests_;
    std::int64_t count_ = 0;
};

} // namespace card
