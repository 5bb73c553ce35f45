#pragma once
// The transfers move the card's blocks a piece at a time: a request of the
// request layer (core/card/BlockRequests.h), in memory aligned as requests
// are, which the requests read into and write from straight, without a copy.

#include "core/card/BlockRequests.h"
#include "core/image/ImageHeader.h"

#include <array>
#include <cstddef>

namespace card {

// The blocks in one piece: a request's worth.
inline constexpr std::size_t kPieceBlocks = kRequestBytes / kBlockSize;

// A MiB: made on the heap, where std::make_unique keeps its alignment.
struct alignas(kRequestAlignment) BlockPiece {
    std::array<Block, kPieceBlocks> blocks;
};

} // namespace card
