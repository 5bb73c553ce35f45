#pragma once
// The question before a card is overwritten.

#include <string>

namespace cardterm {

// Asks on standard error whether to write the image onto the disk that the
// drive line names; true only for a "y" or "yes" read from standard input.
bool confirmOverwrite(const std::string& imagePath, const std::string& driveLine);

} // namespace cardterm
