#pragma once

#include <string>

namespace card {

// The system's own text for one of its error numbers (errno on Linux, a
// Windows error code on Windows).
std::string systemErrorText(long errorNumber);

// Whether the error number refuses a device to a user who is not an
// administrator, where an administrator would be let in: on Windows, raw
// access denied. On Linux a user without the rights asks the desktop's disk
// service instead, so no number means that there.
bool needsAdministrator(long errorNumber);

} // namespace card
