#include "terminal/Commands.h"

#include "core/image/ImageJudgement.h"
#include "core/messages/ReportMessages.h"
#include "core/messages/StatusMessages.h"
#include "core/text/ShownText.h"
#include "terminal/ExitStatus.h"
#include "terminal/ImageInfo.h"
#include "terminal/JsonText.h"
#include "terminal/ReportLines.h"

#include <cinttypes>
#include <cstdio>

namespace cardterm {
namespace {

std::string mebibytes(std::uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::uint64_t imageBytes(const ImageInfo& info) { return info.announcedBlocks() * card::kBlockSize; }

void printText(const std::string& path, const ImageInfo& info) {
    std::printf("image:    %s (%" PRIu64 " bytes)\n", card::withControlsShown(path).c_str(), info.fileBytes);
    if (info.compression != card::Compression::None) {
        // Damage in a part without its check may unpack without a failure.
        std::printf("packed:   %s%s\n", card::compressionName(info.compression),
                    info.everyPartChecked ? "" : ", without checksums: damage may go unseen");
    }
    if (info.header) std::printf("blocks:   %s\n", card::imageSizeText(info.blockCount()).c_str());
    if (info.headerHolds()) {
        std::printf("size:     %" PRIu64 " bytes (%s)\n", imageBytes(info), mebibytes(imageBytes(info)).c_str());
        std::printf("header:   check holds\n");
    } else {
        std::printf("header:   %s\n", info.headerFailure()->c_str());
        return;
    }
    if (info.readError) {
        std::printf("contents: %s\n", card::messageOf(*info.readError).text.c_str());
    } else if (info.missingBlocks() == 0) {
        std::printf("contents: all %" PRIu64 " blocks\n", info.announcedBlocks());
        if (info.bytesBeyond() > 0) {
            std::printf("beyond:   %" PRIu64 " bytes after the last block, which no write takes\n", info.bytesBeyond());
        }
    } else {
        std::printf("contents: %" PRIu64 " blocks missing (%" PRIu64 " of %" PRIu64 " present)\n",
                    info.missingBlocks(), info.blocksPresent(), info.announcedBlocks());
    }
}

void printJson(const std::string& path, const ImageInfo& info) {
    const bool holds = info.headerHolds();
    std::printf("{\"image\": %s, \"file_bytes\": %" PRIu64, jsonString(path).c_str(), info.fileBytes);
    // Only a compressed image has these: an image as it is keeps the fields it always had.
    if (info.compression != card::Compression::None) {
        std::printf(", \"compression\": %s", jsonString(card::compressionName(info.compression)).c_str());
        if (!info.everyPartChecked) std::printf(", \"checksums\": false");
        if (info.readError) {
            std::printf(", \"read_error\": %s", jsonString(card::messageOf(*info.readError).text).c_str());
        }
    }
    if (info.header) {
        std::printf(", \"blocks\": %d, \"size_text\": %s", info.blockCount(),
                    jsonString(card::imageSizeText(info.blockCount())).c_str());
    } else {
        std::printf(", \"blocks\": null, \"size_text\": null");
    }
    std::printf(", \"eprom_128k\": %s", info.header && info.blockCount() == card::kEpromBlockCount ? "true" : "false");
    std::printf(", \"header_holds\": %s, \"header_failure\": %s", holds ? "true" : "false",
                holds ? "null" : jsonString(*info.headerFailure()).c_str());
    if (holds) {
        std::printf(", \"image_bytes\": %" PRIu64 ", \"complete\": %s, \"missing_blocks\": %" PRIu64, imageBytes(info),
                    info.complete() ? "true" : "false", info.missingBlocks());
        // Only an image with bytes beyond its blocks has this field.
        if (info.bytesBeyond() > 0) std::printf(", \"bytes_beyond\": %" PRIu64, info.bytesBeyond());
    } else {
        std::printf(", \"image_bytes\": null, \"complete\": false, \"missing_blocks\": null");
    }
    std::printf("}\n");
}

} // namespace

int runInfo(const Invocation& invocation) {
    std::optional<InspectedImage> image = openInspectedImage(invocation.image);
    if (!image) {
        printReport(card::reportOf(card::Report::ImageDoesNotOpen));
        return kExitFailed;
    }
    image->measureBlocks();
    const ImageInfo& info = image->info;
    if (invocation.json) {
        printJson(invocation.image, info);
    } else {
        printText(invocation.image, info);
    }
    // A script learns from the status alone whether the write would take the
    // image whole.
    return info.complete() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
