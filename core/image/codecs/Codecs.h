#pragma once
// Each codec's encoder and decoder, one file a codec (Zstd.cpp, Xz.cpp,
// Gzip.cpp); CodecFactory.cpp picks one by the image's packing. Each gives
// what makeCompressor() and makeDecompressor() give for its format, nothing
// included (a level the library refuses, a codec it could not set up).

#include "core/image/codecs/Compressor.h"
#include "core/image/codecs/Decompressor.h"

#include <memory>
#include <optional>

namespace card {

std::unique_ptr<Compressor> makeZstdCompressor(std::optional<int> level);
std::unique_ptr<Decompressor> makeZstdDecompressor();

std::unique_ptr<Compressor> makeXzCompressor(std::optional<int> level);
std::unique_ptr<Decompressor> makeXzDecompressor();

std::unique_ptr<Compressor> makeGzipCompressor(std::optional<int> level);
std::unique_ptr<Decompressor> makeGzipDecompressor();

} // namespace card
