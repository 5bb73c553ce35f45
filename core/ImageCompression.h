#pragma once
// How an image file is packed, told by its first bytes rather than by its
// name: an image keeps its name's ending through renames and downloads less
// reliably than its contents.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace card {

enum class Compression { None, Zstd, Xz, Gzip };

// The longest magic of the formats below: xz's six bytes.
inline constexpr std::size_t kCompressionMagicSize = 6;

// The packing that `firstBytes`, an image's first bytes, begin with; None
// for an image's own header or anything else.
Compression compressionOf(std::span<const std::uint8_t> firstBytes);

// The packing of the file `file` holds, from its first bytes; the stream is
// back at its first byte afterwards. Nothing when it cannot be read or placed
// back there.
std::optional<Compression> compressionOf(std::FILE* file);

// "zstd", "xz", "gzip", as the tools are called; "none".
const char* compressionName(Compression compression);

} // namespace card
