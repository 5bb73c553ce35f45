#pragma once
// The card image file: an 8-byte header (block count, check value) followed by
// the card's blocks, little-endian throughout.

#include "core/system/Block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace card {

inline constexpr std::size_t kHeaderSize = 8;
// The check value is the block count minus this.
inline constexpr std::int32_t kCheckConstant = 1234;
// An image file's default extension, without the dot.
inline constexpr const char* kImageExtension = "Kelpt";

// How an image file holds the card's blocks: behind the header, or raw, the
// card's blocks alone, as other card tools make them.
enum class ImageForm { Headed, Raw };

using Int32Bytes = std::array<std::uint8_t, 4>;

// Little-endian on every host, whatever its own byte order; the bytes are
// the value's two's complement.
Int32Bytes encodeInt32LE(std::int32_t value);
std::int32_t decodeInt32LE(std::span<const std::uint8_t, 4> bytes);

// Both operations wrap in 32 bits: the format defines the check value that way,
// so a count near the limits must not be undefined behaviour here.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b);
std::int32_t wrappingSub(std::int32_t a, std::int32_t b);

struct ImageHeader {
    std::int32_t iLastBlock = 0; // the number of blocks behind the header
    std::int32_t iCheck = 0;     // iLastBlock - kCheckConstant, wrapping

    // The header of an image of `blockCount` blocks, its check value made
    // to match.
    static ImageHeader forBlockCount(std::int32_t blockCount);

    // Whether the check value matches the count. A count below zero may
    // match too: headerRefusal() is what judges a header.
    bool isValid() const;
    // The 8 bytes as the file holds them, and back; decode() takes any 8
    // bytes, valid or not.
    std::array<std::uint8_t, kHeaderSize> encode() const;
    static ImageHeader decode(std::span<const std::uint8_t, kHeaderSize> bytes);

    friend bool operator==(const ImageHeader&, const ImageHeader&) = default;
};

} // namespace card
