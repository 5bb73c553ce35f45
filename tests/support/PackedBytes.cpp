/*
 * Runs a shell packing command over bytes through two files in a temporary folder and reads back
 * what it wrote, and joins byte vectors.
 */
#include "tests/support/PackedBytes.h"

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace cardtest {

std::vector<std::uint8_t> packedBy(const std::string& command, const std::vector<std::uint8_t>& bytes) {
    const TempDir dir;
    writeWholeFile(dir.file("plain"), bytes);
    // Only the file names are single-quoted for the shell; the command goes in as it stands, so it
    // may carry its own options such as -q -c.
    const std::string line = command + " < '" + dir.file("plain") + "' > '" + dir.file("packed") + "'";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + line);
    return readWholeFile(dir.file("packed"));
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

} // namespace cardtest
