// A build without the compression libraries: no image is packed.

#include "Compressor.h"

namespace card {

std::unique_ptr<Compressor> makeCompressor(Compression, std::optional<int>) { return nullptr; }

} // namespace card
