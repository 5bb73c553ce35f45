#include "core/transfer/WrittenBlocks.h"

// Compiled in whole: the programs need no xxHash library at run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>

namespace card {

StretchDigest digestOf(std::span<const std::uint8_t> bytes) {
    const XXH128_hash_t digest = XXH3_128bits(bytes.data(), bytes.size());
    return {digest.low64, digest.high64};
}

void WrittenBlocks::add(std::span<const Block> blocks) {
    while (!blocks.empty()) {
        const auto inStretch = static_cast<std::size_t>(count_ % kStretchBlocks);
        const std::size_t count = std::min(static_cast<std::size_t>(kStretchBlocks) - inStretch, blocks.size());
        const std::span<const std::uint8_t> bytes(blocks.front().data(), count * kBlockSize);
        count_ += static_cast<std::int64_t>(count);
        blocks = blocks.subspan(count);
        // A whole stretch handed over at once is digested where it lies.
        if (inStretch == 0 && count == static_cast<std::size_t>(kStretchBlocks)) {
            digests_.push_back(digestOf(bytes));
            continue;
        }
        if (stretch_.empty()) stretch_.reserve(static_cast<std::size_t>(kStretchBlocks) * kBlockSize);
        stretch_.insert(stretch_.end(), bytes.begin(), bytes.end());
        if (count_ % kStretchBlocks == 0) finish();
    }
}

void WrittenBlocks::finish() {
    if (stretch_.empty()) return;
    digests_.push_back(digestOf(stretch_));
    stretch_.clear();
}

} // namespace card
