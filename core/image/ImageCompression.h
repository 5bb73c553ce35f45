#pragma once
// How an image file is packed, told by its first bytes rather than by its
// name: an image keeps its name's ending through renames and downloads less
// reliably than its contents. A plain image has no magic of its own, and one
// in 65,536 block counts begins with gzip's two magic bytes: a header whose
// check holds is a plain image whatever its first bytes, and a packed format
// is known by its whole signature only.

#include <cstdint>
#include <optional>
#include <span>

namespace card {

class ImageSource;

enum class Compression { None, Zstd, Xz, Gzip };

// The most memory a decoder may take for an image: what zstd's largest
// window (--long=31, 2 GiB) asks, with room for the decoder's own tables. An
// image asking more is refused with the memory it names, rather than taking
// the machine's.
inline constexpr std::uint64_t kLargestDecoderMemory = (std::uint64_t{2048} + 64) * 1024 * 1024;

// The bytes that tell an image's packing: a whole plain header, which is
// longer than any format's signature.
inline constexpr std::size_t kCompressionMagicSize = 8;

// The packing that `firstBytes`, an image's first bytes, begin with; None
// for an image's own header (one whose check holds) or anything else.
Compression compressionOf(std::span<const std::uint8_t> firstBytes);

// The packing of the bytes `bytes` gives, from its first bytes; the source is
// back at its first byte afterwards. Nothing when it cannot be read or placed
// back there (it then stands wherever the failure left it).
std::optional<Compression> compressionOf(ImageSource& bytes);

// "zstd", "xz", "gzip", as the tools are called; "none". A static text,
// never null.
const char* compressionName(Compression compression);

} // namespace card
