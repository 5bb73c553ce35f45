#include "ImageInfo.h"

#include "ImageJudgement.h"

#include <array>
#include <cstdio>

namespace cardterm {

std::optional<std::string> ImageInfo::headerFailure() const {
    // The write's own judgement; the fields it reads are 4 bytes each.
    const int fieldsRead = header ? 2 : fileBytes < 4 ? 0 : 1;
    const char* refusal = card::headerRefusal(fieldsRead, header.value_or(card::ImageHeader{}));
    return refusal ? std::optional<std::string>(refusal) : std::nullopt;
}

ImageInfo inspectImage(std::FILE* image, std::uint64_t fileBytes) {
    ImageInfo info;
    info.fileBytes = fileBytes;
    std::array<std::uint8_t, ImageInfo::kHeaderBytes> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), image) == bytes.size()) info.header = card::ImageHeader::decode(bytes);
    return info;
}

} // namespace cardterm
