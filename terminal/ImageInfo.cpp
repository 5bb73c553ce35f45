/*
 * Builds an ImageInfo from an opened image's header and its file's size, and counts a compressed
 * image's blocks by decompressing them. openInspectedImage opens the file, reads the header and
 * returns the reader, at the first block, together with that info. measureBlocks() must follow for
 * a compressed image to fill contentBytes, and it spends the reader.
 */
#include "terminal/ImageInfo.h"

#include "core/messages/ReportMessages.h"
#include "terminal/SafeFiles.h"

#include <utility>

namespace cardterm {

ImageInfo inspectImage(const card::ImageReader& image, std::uint64_t fileBytes, card::ImageForm form) {
    const card::ImageHeaderRead& read = image.header();
    ImageInfo info;
    // A raw image has no header in front of its blocks, so its blocks start at byte zero.
    if (form == card::ImageForm::Raw) info.headerBytes = 0;
    info.fileBytes = fileBytes;
    info.compression = image.compression();
    // A compressed file's size tells nothing of its blocks: contentBytes stays empty until
    // measureBlocks() fills it.
    if (info.compression == card::Compression::None) info.contentBytes = fileBytes;
    // A header cut short by the file's end leaves header empty, so blockCount() gives 0.
    if (read.bothFieldsRead()) info.header = read.header;
    info.refusal = read.refusal();
    return info;
}

void InspectedImage::measureBlocks() {
    if (info.compression == card::Compression::None || !info.headerHolds()) return;
    std::uint64_t whole = 0;
    card::Block block;
    // Stops at the announced count, at the first block that is not whole, or at an error, which is
    // kept with the index of the block that failed.
    while (whole < info.announcedBlocks()) {
        const card::ImageBlockRead read = reader.readBlock(block);
        if (read.status == card::ImageBlockRead::Status::Error) {
            info.readError = card::imageReadFailure(static_cast<std::int64_t>(whole), read);
        }
        if (read.status != card::ImageBlockRead::Status::Whole) break;
        ++whole;
    }
    // Example: 10 whole blocks give headerBytes plus ten times kBlockSize.
    info.contentBytes = info.headerBytes + whole * card::kBlockSize;
    // The stream's end is read only after every announced block came without an error.
    if (whole < info.announcedBlocks() || info.readError) return;
    // The stream's own checks follow its last block.
    const card::ImageEnd end = reader.readToEnd();
    if (!end.whole()) info.readError = card::imageReadFailure(static_cast<std::int64_t>(whole), end);
    info.packedBytesBeyond = end.bytesBeyond;
    info.everyPartChecked = end.everyPartChecked;
}

std::uint64_t ImageInfo::bytesBeyond() const {
    if (compression != card::Compression::None) return packedBytesBeyond;
    const std::uint64_t announcedBytes = headerBytes + announcedBlocks() * card::kBlockSize;
    // A plain file's tail past the announced blocks; 0 when the header does not hold.
    return headerHolds() && fileBytes > announcedBytes ? fileBytes - announcedBytes : 0;
}

std::optional<std::string> ImageInfo::headerFailure() const {
    if (!refusal) return std::nullopt;
    return card::messageOf(*refusal).text;
}

card::Result<InspectedImage> openInspectedImage(const std::string& path, card::ImageForm form) {
    card::Result<InputFile> input = openRegularInput(path, card::Report::ImageDoesNotOpen);
    if (!input.ok()) return input.report();
    card::ImageReader reader = card::ImageReader::over(std::move(input.value().stream), nullptr, form);
    ImageInfo info = inspectImage(reader, input.value().size, form);
    // Only a refusal that tells what the file looks like is named by the path.
    if (info.refusal && info.refusal->looksLike) info.refusal->subject = path;
    return InspectedImage{std::move(reader), info};
}

} // namespace cardterm
