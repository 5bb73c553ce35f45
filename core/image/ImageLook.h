#pragma once
// What a file that is no image looks like, told by its first bytes: an
// archive or a packing the program does not unpack (bzip2, lz4, zip, 7z,
// tar), so that the person is told to unpack it rather than that its header
// failed. The packings the program unpacks are ImageCompression's.

#include "core/report/TransferReport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace card {

class ImageSource;

// The first bytes that tell every look: a tar archive's mark stands at byte
// 257 of its first block.
inline constexpr std::size_t kLookBytes = 512;

// The archive or packing that `firstBytes`, a file's first bytes (up to
// kLookBytes), begin with; nothing for anything else. Never RawCardImage:
// any bytes may be a card's.
std::optional<ImageLook> foreignPackingOf(std::span<const std::uint8_t> firstBytes);

// The same for the bytes `bytes` gives, read from its first (a read that
// fails is judged by the bytes before it); the source is back at its first
// byte afterwards. Nothing too when it cannot be placed back there.
std::optional<ImageLook> foreignPackingOf(ImageSource& bytes);

} // namespace card
