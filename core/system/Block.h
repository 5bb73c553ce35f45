#pragma once
// The block: the 512 bytes that a card is read and written in, and that an
// image file holds the card's contents as. Below both the card and the image,
// so that neither needs the other for it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace card {

// A block's bytes: the unit images and cards are counted in.
inline constexpr std::size_t kBlockSize = 512;

using Block = std::array<std::uint8_t, kBlockSize>;

} // namespace card
