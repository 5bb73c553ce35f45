#pragma once
// Bytes packed by a compression tool itself (zstd, xz, gzip), so that the
// compressed images the tests read are the tools' own, not the program's.

#include <cstdint>
#include <string>
#include <vector>

namespace cardtest {

// `bytes` as `command`, a shell command that packs its standard input to its
// standard output ("zstd -q -c"), writes them. Throws when it fails.
std::vector<std::uint8_t> packedBy(const std::string& command, const std::vector<std::uint8_t>& bytes);

// `bytes` followed by `more`.
std::vector<std::uint8_t> joined(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& more);

} // namespace cardtest
