/*
 * Maps each packing to a new decoder made by that format's own factory; an unpacked image gets
 * none.
 */
#include "Decompressor.h"

#include "GzipDecompressor.h"
#include "XzDecompressor.h"
#include "ZstdDecompressor.h"

namespace card {

std::unique_ptr<Decompressor> makeDecompressor(Compression compression) {
    switch (compression) {
    case Compression::Zstd: return makeZstdDecompressor();
    case Compression::Xz: return makeXzDecompressor();
    case Compression::Gzip: return makeGzipDecompressor();
    case Compression::None: break;
    }
    // None, and any value outside the listed enumerators, reaches here and gets null.
    return nullptr;
}

} // namespace card
