#include "core/image/ImageLook.h"

#include "core/image/ImageSource.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace card {
namespace {

bool hasAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
    if (bytes.size() < offset + magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// "BZh", the block size '1' to '9', then the first block's or the empty
// stream's own mark.
bool isBzip2(std::span<const std::uint8_t> bytes) {
    if (!hasAt(bytes, 0, "BZh") || bytes.size() < 4 || bytes[3] < '1' || bytes[3] > '9') return false;
    return hasAt(bytes, 4, "\x31\x41\x59\x26\x53\x59") || hasAt(bytes, 4, "\x17\x72\x45\x38\x50\x90");
}

} // namespace

std::optional<ImageLook> foreignPackingOf(std::span<const std::uint8_t> firstBytes) {
    using namespace std::string_view_literals;
    if (isBzip2(firstBytes)) return ImageLook::Bzip2;
    // The frame format, and the legacy one `lz4 -l` still writes.
    if (hasAt(firstBytes, 0, "\x04\x22\x4D\x18"sv) || hasAt(firstBytes, 0, "\x02\x21\x4C\x18"sv)) return ImageLook::Lz4;
    // A local file's header, or the end of an empty archive's directory.
    if (hasAt(firstBytes, 0, "PK\x03\x04"sv) || hasAt(firstBytes, 0, "PK\x05\x06"sv)) return ImageLook::Zip;
    if (hasAt(firstBytes, 0, "7z\xBC\xAF\x27\x1C"sv)) return ImageLook::SevenZip;
    // POSIX ustar ("ustar\0") and the older GNU form ("ustar  \0").
    if (hasAt(firstBytes, 257, "ustar"sv)) return ImageLook::Tar;
    return std::nullopt;
}

std::optional<ImageLook> foreignPackingOf(ImageSource& bytes) {
    std::vector<std::uint8_t> first(kLookBytes);
    std::size_t got = 0;
    while (got < first.size()) {
        const SourceRead read = bytes.read(std::span(first).subspan(got));
        got += read.bytes;
        if (read.failed || read.bytes == 0) break;
    }
    if (!bytes.rewind()) return std::nullopt;
    return foreignPackingOf(std::span(first).first(got));
}

} // namespace card
