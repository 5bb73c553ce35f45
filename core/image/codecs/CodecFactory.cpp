// The codec for an image's packing, both ways.

#include "core/image/codecs/Codecs.h"

namespace card {

// Hands each packing to its codec's maker, which accepts or refuses `level` by its own library's
// range; None, and any value outside the enumeration, falls through to nothing.
std::unique_ptr<Compressor> makeCompressor(Compression compression, std::optional<int> level) {
    switch (compression) {
    case Compression::Zstd: return makeZstdCompressor(level);
    case Compression::Xz: return makeXzCompressor(level);
    case Compression::Gzip: return makeGzipCompressor(level);
    case Compression::None: break;
    }
    return nullptr;
}

// The same choice for reading, without a level: None, or any unlisted value, gives nothing.
std::unique_ptr<Decompressor> makeDecompressor(Compression compression) {
    switch (compression) {
    case Compression::Zstd: return makeZstdDecompressor();
    case Compression::Xz: return makeXzDecompressor();
    case Compression::Gzip: return makeGzipDecompressor();
    case Compression::None: break;
    }
    return nullptr;
}

} // namespace card
