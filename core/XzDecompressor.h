#pragma once
// The xz decoder behind makeDecompressor().

#include "Decompressor.h"

#include <memory>

namespace card {

std::unique_ptr<Decompressor> makeXzDecompressor();

} // namespace card
