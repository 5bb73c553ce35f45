#include "core/transfer/WrittenBlocks.h"

// Compiled in whole: the programs need no xxHash library at run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace card {

StretchDigest digestOf(std::span<const std::uint8_t> bytes) {
    const XXH128_hash_t digest = XXH3_128bits(bytes.data(), bytes.size());
    return {digest.low64, digest.high64};
}

void WrittenBlocks::add(const Block& block) {
    if (stretch_.empty()) stretch_.reserve(static_cast<std::size_t>(kStretchBlocks) * kBlockSize);
    stretch_.insert(stretch_.end(), block.begin(), block.end());
    ++count_;
    if (count_ % kStretchBlocks == 0) finish();
}

void WrittenBlocks::finish() {
    if (stretch_.empty()) return;
    digests_.push_back(digestOf(stretch_));
    stretch_.clear();
}

} // namespace card
