#pragma once
// The xz encoder behind makeCompressor().

#include "Compressor.h"

#include <memory>
#include <optional>

namespace card {

std::unique_ptr<Compressor> makeXzCompressor(std::optional<int> level);

} // namespace card
