/*
 * Maps a compression kind to its encoder, passing the optional level through. None yields nullptr,
 * which CompressingStream takes as a failed stream.
 */
#include "Compressor.h"

#include "GzipCompressor.h"
#include "XzCompressor.h"
#include "ZstdCompressor.h"

namespace card {

std::unique_ptr<Compressor> makeCompressor(Compression compression, std::optional<int> level) {
    switch (compression) {
    case Compression::Zstd: return makeZstdCompressor(level);
    case Compression::Xz: return makeXzCompressor(level);
    case Compression::Gzip: return makeGzipCompressor(level);
    case Compression::None: break;
    }
    return nullptr;
}

} // namespace card
