// A build without the compression libraries: no image is packed, and packed
// images are refused by name rather than read as a damaged header.

#include "core/image/DecompressingSource.h"
#include "core/image/codecs/Compressor.h"

namespace card {

std::unique_ptr<Compressor> makeCompressor(Compression, std::optional<int>) { return nullptr; }

bool decodesCompressedImages() { return false; }

std::unique_ptr<ImageSource> decompressingSource(std::unique_ptr<ImageSource>, Compression) { return nullptr; }

} // namespace card
