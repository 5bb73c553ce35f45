#pragma once

#include <string>

namespace card {

// The system's own text for one of its error numbers (errno on Linux, a
// Windows error code on Windows).
std::string systemErrorText(long errorNumber);

} // namespace card
