/*
 * Reads the source through one buffer and writes each read's bytes to `to`, until byteCount have
 * gone.
 */
#include "core/image/ImageSource.h"

#include <algorithm>
#include <vector>

namespace card {

CopyEnd ImageSource::copyTo(std::FILE* to, std::uint64_t byteCount) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, kStreamBufferSize)));
    while (byteCount > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, buffer.size()));
        const SourceRead got = read(std::span(buffer).first(step));
        // This write comes before the failure check, so bytes that arrived ahead of a failed read
        // still reach `to`.
        if (std::fwrite(buffer.data(), 1, got.bytes, to) != got.bytes) return CopyEnd::OutputFailed;
        if (got.failed || got.bytes == 0) return CopyEnd::InputEnded;
        byteCount -= got.bytes;
    }
    return CopyEnd::Complete;
}

} // namespace card
