#pragma once
// The gzip encoder behind makeCompressor().

#include "Compressor.h"

#include <memory>
#include <optional>

namespace card {

std::unique_ptr<Compressor> makeGzipCompressor(std::optional<int> level);

} // namespace card
