#include "ImageInfo.h"

#include "CardWrite.h"

#include <array>
#include <cstdio>

namespace cardterm {

std::optional<std::string> ImageInfo::headerFailure() const {
    // Cut short in the first field or in the second, as the write reads them.
    if (fileBytes < 4) return card::kTextHeaderLastBlock;
    if (!header) return card::kTextHeaderCheck;
    if (!header->isValid()) return card::kTextHeaderMismatch;
    // No card has fewer than zero blocks: the write takes the count for damaged.
    if (header->iLastBlock < 0) return card::kTextHeaderLastBlock;
    return std::nullopt;
}

ImageInfo inspectImage(std::FILE* image, std::uint64_t fileBytes) {
    ImageInfo info;
    info.fileBytes = fileBytes;
    std::array<std::uint8_t, ImageInfo::kHeaderBytes> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), image) == bytes.size()) info.header = card::ImageHeader::decode(bytes);
    return info;
}

} // namespace cardterm
