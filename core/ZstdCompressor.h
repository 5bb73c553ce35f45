#pragma once
// The zstd encoder behind makeCompressor().

#include "Compressor.h"

#include <memory>
#include <optional>

namespace card {

std::unique_ptr<Compressor> makeZstdCompressor(std::optional<int> level);

} // namespace card
