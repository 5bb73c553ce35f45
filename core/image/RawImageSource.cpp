/*
 * Presents a raw image as a headed one: reads hand out the encoded header first, then pass
 * straight through to the raw source. rawImageBlocks finds the count the header needs, either from
 * a known size or by reading the raw bytes through once and rewinding.
 */
#include "core/image/RawImageSource.h"

#include "core/image/ImageReader.h"
#include "core/system/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

namespace card {

SourceRead RawImageSource::read(std::span<std::uint8_t> bytes) {
    if (headerGiven_ < header_.size()) {
        // A read never mixes header and raw bytes: while any header is left it returns header
        // bytes only, perhaps fewer than asked.
        const std::size_t count = std::min(bytes.size(), header_.size() - headerGiven_);
        std::copy_n(header_.begin() + static_cast<std::ptrdiff_t>(headerGiven_), count, bytes.begin());
        headerGiven_ += count;
        return {count, false, 0};
    }
    return raw_->read(bytes);
}

bool RawImageSource::rewind() {
    if (!raw_->rewind()) return false;
    // The header restarts only once the raw bytes have, so a failed rewind changes nothing here.
    headerGiven_ = 0;
    return true;
}

std::optional<std::uint64_t> RawImageSource::byteCount() {
    const std::optional<std::uint64_t> raw = raw_->byteCount();
    if (!raw) return std::nullopt;
    return *raw + header_.size();
}

namespace {

// The raw image's bytes counted by reading them all.
Result<std::uint64_t> bytesCounted(ImageSource& raw) {
    std::vector<std::uint8_t> buffer(kStreamBufferSize);
    std::uint64_t count = 0;
    for (;;) {
        const SourceRead got = raw.read(buffer);
        count += got.bytes;
        if (got.failed) {
            // Reported at the block holding the byte where the read failed.
            return imageReadFailure(static_cast<std::int64_t>(count / kBlockSize), got.errorNumber, got.memoryNeeded);
        }
        if (got.bytes == 0) break;
    }
    if (!raw.rewind()) return imageReadFailure(0, EIO, 0);
    return count;
}

} // namespace

Result<std::int32_t> rawImageBlocks(ImageSource& raw) {
    std::optional<std::uint64_t> known = raw.byteCount();
    if (!known) {
        const Result<std::uint64_t> counted = bytesCounted(raw);
        if (!counted.ok()) return counted.report();
        known = counted.value();
    }
    if (*known % kBlockSize != 0) return reportCounting(Report::RawImageNotWholeBlocks, *known);
    const std::uint64_t blocks = *known / kBlockSize;
    // The header's count is an int32, so larger counts cannot be written.
    if (blocks > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return reportCounting(Report::RawImageTooLarge, blocks);
    }
    return static_cast<std::int32_t>(blocks);
}

} // namespace card
