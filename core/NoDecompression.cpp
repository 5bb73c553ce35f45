// A build without the compression libraries: compressed images are refused
// by name rather than read as a damaged header.

#include "DecompressingSource.h"

namespace card {

bool decodesCompressedImages() { return false; }

std::unique_ptr<ImageSource> decompressingSource(FileStream, Compression, ReadBytesDigest*) { return nullptr; }

} // namespace card
