#pragma once
// The question before a card is overwritten.

#include <string>
#include <vector>

namespace cardterm {

// Asks on standard error whether to write the image onto the disk that the
// drive line names; true only for a "y" or "yes" read from standard input.
bool confirmOverwrite(const std::string& imagePath, const std::string& driveLine);
// The same question once for several cards, a line for each disk.
bool confirmOverwriteAll(const std::string& imagePath, const std::vector<std::string>& driveLines);

// Whether the image may overwrite the cards whose disks `driveLines` name
// (one at least): `yes` (--yes), or a yes typed on the terminal; never
// without a terminal to ask on. What was decided is said on standard error.
bool mayOverwrite(const std::string& imagePath, bool yes, const std::vector<std::string>& driveLines);

// Whether the probe may stamp the card whose disk `driveLine` names, as
// mayOverwrite() decides it; the question says whether the probe puts the
// card's blocks back (not when `destructive`).
bool mayProbe(bool yes, bool destructive, const std::string& driveLine);

} // namespace cardterm
