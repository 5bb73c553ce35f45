#pragma once
// The order in which the kernel hands out disk names, which is the order of
// the drive letters.

#include <string_view>

namespace card {

// Kernel name order: letters compare shorter-first (sdz < sdaa), digits by value
// (loop2 < loop10).
bool kernelNameLess(std::string_view a, std::string_view b);

} // namespace card
