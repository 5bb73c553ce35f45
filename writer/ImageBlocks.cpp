/*
 * Reads the image's blocks one after another, filling a block cut short with zeros, and finds a
 * given block again by reading forward past an 8-byte header.
 */
#include "ImageBlocks.h"

#include <algorithm>
#include <cerrno>

namespace card {

ImageBlockRead readImageBlock(std::FILE* image, Block& block) {
    // Cleared first, so that an Error does not carry an errno left by an earlier call.
    errno = 0;
    const std::size_t got = std::fread(block.data(), 1, block.size(), image);
    if (got == block.size()) return {ImageBlockRead::Status::Whole, 0};
    if (std::ferror(image)) return {ImageBlockRead::Status::Error, errno};
    // A short read without a stream error is the file's end; the bytes from got onward become
    // zeros.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), std::uint8_t{0});
    return {ImageBlockRead::Status::Short, 0};
}

bool seekImageBlock(std::FILE* image, std::int64_t block) {
    constexpr long kHeaderBytes = 8;
    if (std::fseek(image, kHeaderBytes, SEEK_SET) != 0) return false;
    Block skipped;
    for (std::int64_t b = 0; b < block; ++b) {
        if (std::fread(skipped.data(), 1, skipped.size(), image) != skipped.size()) return false;
    }
    return true;
}

} // namespace card
