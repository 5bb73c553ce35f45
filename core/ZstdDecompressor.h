#pragma once
// The zstd decoder behind makeDecompressor().

#include "Decompressor.h"

#include <memory>

namespace card {

std::unique_ptr<Decompressor> makeZstdDecompressor();

} // namespace card
