#include "ImageInfo.h"

#include "ReportMessages.h"
#include "SafeFiles.h"

#include <utility>

namespace cardterm {

ImageInfo inspectImage(const card::ImageReader& image, std::uint64_t fileBytes) {
    const card::ImageHeaderRead& read = image.header();
    ImageInfo info;
    info.fileBytes = fileBytes;
    if (read.bothFieldsRead()) info.header = read.header;
    info.refusal = read.refusal();
    return info;
}

std::optional<std::string> ImageInfo::headerFailure() const {
    if (!refusal) return std::nullopt;
    return card::messageOf(card::reportOf(*refusal)).text;
}

std::optional<InspectedImage> openInspectedImage(const std::string& path) {
    std::optional<InputFile> input = openRegularInput(path);
    if (!input) return std::nullopt;
    card::ImageReader reader = card::ImageReader::over(std::move(input->stream));
    const ImageInfo info = inspectImage(reader, input->size);
    return InspectedImage{std::move(reader), info};
}

} // namespace cardterm
