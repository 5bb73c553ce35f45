#pragma once
// The gzip decoder behind makeDecompressor().

#include "Decompressor.h"

#include <memory>

namespace card {

std::unique_ptr<Decompressor> makeGzipDecompressor();

} // namespace card
