/*
 * Tells how an image is packed from its first bytes alone. A header whose check holds is taken as
 * a plain image first; after that come the zstd frame (skippable frames included), xz and gzip
 * signatures, in that order, and anything else is None. The source overload reads up to
 * kCompressionMagicSize bytes and rewinds before judging them. compressionName gives the matching
 * tool name.
 */
#include "core/image/ImageCompression.h"

#include "core/image/ImageHeader.h"
#include "core/image/ImageSource.h"

#include <algorithm>
#include <array>

namespace card {
namespace {

bool beginsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// Fewer than kHeaderSize bytes cannot be a plain header, so a short file falls through to the
// signature checks.
bool beginsWithPlainHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return false;
    return ImageHeader::decode(bytes.first<kHeaderSize>()).isValid();
}

// A zstd frame, or a skippable frame (parallel compressors begin with one):
// its magic is 0x184D2A50 to 0x184D2A5F, little-endian.
bool beginsWithZstdFrame(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 4> frame{0x28, 0xB5, 0x2F, 0xFD};
    static constexpr std::array<std::uint8_t, 3> skippableHigh{0x2A, 0x4D, 0x18};
    if (beginsWith(bytes, frame)) return true;
    // First bytes 0x5A 0x2A 0x4D 0x18 read little-endian as 0x184D2A5A and are accepted; the mask
    // lets any low nibble through.
    return bytes.size() >= 4 && (bytes[0] & 0xF0) == 0x50 && beginsWith(bytes.subspan(1), skippableHigh);
}

} // namespace

Compression compressionOf(std::span<const std::uint8_t> firstBytes) {
    static constexpr std::array<std::uint8_t, 6> xz{0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
    // The magic and the method, deflate: the only one gzip has.
    static constexpr std::array<std::uint8_t, 3> gzip{0x1F, 0x8B, 0x08};
    // The header check runs before the signatures, so a valid header is plain even when its count
    // happens to begin with a format's magic bytes.
    if (beginsWithPlainHeader(firstBytes)) return Compression::None;
    if (beginsWithZstdFrame(firstBytes)) return Compression::Zstd;
    if (beginsWith(firstBytes, xz)) return Compression::Xz;
    if (beginsWith(firstBytes, gzip)) return Compression::Gzip;
    return Compression::None;
}

std::optional<Compression> compressionOf(ImageSource& bytes) {
    std::array<std::uint8_t, kCompressionMagicSize> first{};
    std::size_t got = 0;
    // A source may hand back fewer bytes than asked, so reads repeat until the array is full or a
    // read of zero bytes marks the end; a 5-byte file is judged on those 5.
    while (got < first.size()) {
        const SourceRead read = bytes.read(std::span(first).subspan(got));
        if (read.failed) return std::nullopt;
        if (read.bytes == 0) break;
        got += read.bytes;
    }
    // The source is rewound after a successful read too, so the caller reads the image from its
    // first byte.
    if (!bytes.rewind()) return std::nullopt;
    return compressionOf(std::span(first).first(got));
}

const char* compressionName(Compression compression) {
    switch (compression) {
    case Compression::None: return "none";
    case Compression::Zstd: return "zstd";
    case Compression::Xz: return "xz";
    case Compression::Gzip: return "gzip";
    }
    // Reached only for a value outside the four enumerators, which is named "none".
    return "none";
}

} // namespace card
