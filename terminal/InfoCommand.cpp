/*
 * Runs the info command: it opens an image, counts its blocks when it is compressed, and prints
 * what it holds on standard output, either as labelled lines or as one JSON object. The exit
 * status alone tells a script whether the image is complete, which means the header holds, no
 * block is missing and no read error was met.
 */
#include "terminal/Commands.h"

#include "core/image/ImageJudgement.h"
#include "core/messages/ReportMessages.h"
#include "core/messages/StatusMessages.h"
#include "core/text/ShownText.h"
#include "terminal/ExitStatus.h"
#include "terminal/ImageInfo.h"
#include "terminal/JsonText.h"
#include "terminal/ReportLines.h"
#include "terminal/TerminalText.h"

#include <cinttypes>
#include <cstdio>

namespace cardterm {
namespace {

// Example: 1572864 bytes print as "1.5 MiB".
std::string mebibytes(std::uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// A file's look as a script reads it: "raw", or the packing's tool's name.
const char* lookName(card::ImageLook look) {
    switch (look) {
    case card::ImageLook::RawCardImage: return "raw";
    case card::ImageLook::Bzip2: return "bzip2";
    case card::ImageLook::Lz4: return "lz4";
    case card::ImageLook::Zip: return "zip";
    case card::ImageLook::SevenZip: return "7z";
    case card::ImageLook::Tar: return "tar";
    }
    // A look that the switch does not name falls back to "raw".
    return "raw";
}

// Only the announced blocks' bytes, without the header; 0 when the header does not hold.
std::uint64_t imageBytes(const ImageInfo& info) { return info.announcedBlocks() * card::kBlockSize; }

void printLines(const std::string& path, const ImageInfo& info) {
    printText(stdout, "image:    %s (%" PRIu64 " bytes)\n", card::withControlsShown(path).c_str(), info.fileBytes);
    if (info.compression != card::Compression::None) {
        // Damage in a part without its check may unpack without a failure.
        printText(stdout, "packed:   %s%s\n", card::compressionName(info.compression),
                    info.everyPartChecked ? "" : ", without checksums: damage may go unseen");
    }
    // The count is shown only where the header's field is meant as one, not for a file that looks
    // like something else.
    if (info.blockCountMeant()) printText(stdout, "blocks:   %s\n", card::imageSizeText(info.blockCount()).c_str());
    if (info.headerHolds()) {
        printText(stdout, "size:     %" PRIu64 " bytes (%s)\n", imageBytes(info), mebibytes(imageBytes(info)).c_str());
        printText(stdout, "header:   check holds\n");
    } else {
        // headerFailure() has a value on this branch, since the header does not hold.
        printText(stdout, "header:   %s\n", info.headerFailure()->c_str());
        if (info.refusal->looksLike) {
            printText(stdout, "hint:     %s\n", card::withControlsShown(*card::systemReasonOf(*info.refusal)).c_str());
        }
        // A header that does not hold ends the listing: no size or contents lines follow it.
        return;
    }
    // A read error comes first, then a complete image, then the count of missing blocks.
    if (info.readError) {
        printText(stdout, "contents: %s\n", card::messageOf(*info.readError).text.c_str());
    } else if (info.missingBlocks() == 0) {
        printText(stdout, "contents: all %" PRIu64 " blocks\n", info.announcedBlocks());
        if (info.bytesBeyond() > 0) {
            printText(stdout, "beyond:   %" PRIu64 " bytes after the last block, which no write takes\n", info.bytesBeyond());
        }
    } else {
        // Example: 100 announced blocks with 60 present print "40 blocks missing (60 of 100
        // present)".
        printText(stdout, "contents: %" PRIu64 " blocks missing (%" PRIu64 " of %" PRIu64 " present)\n",
                    info.missingBlocks(), info.blocksPresent(), info.announcedBlocks());
    }
}

void printJson(const std::string& path, const ImageInfo& info) {
    const bool holds = info.headerHolds();
    // The fields come in a fixed order, and the object ends with a newline, so each image is one
    // line.
    printText(stdout, "{\"image\": %s, \"file_bytes\": %" PRIu64, jsonString(path).c_str(), info.fileBytes);
    // Only a compressed image has these: an image as it is keeps the fields it always had.
    if (info.compression != card::Compression::None) {
        printText(stdout, ", \"compression\": %s", jsonString(card::compressionName(info.compression)).c_str());
        // The field appears only when it is false.
        if (!info.everyPartChecked) printText(stdout, ", \"checksums\": false");
        if (info.readError) {
            printText(stdout, ", \"read_error\": %s", jsonString(card::messageOf(*info.readError).text).c_str());
        }
    }
    if (info.blockCountMeant()) {
        printText(stdout, ", \"blocks\": %d, \"size_text\": %s", info.blockCount(),
                    jsonString(card::imageSizeText(info.blockCount())).c_str());
    } else {
        printText(stdout, ", \"blocks\": null, \"size_text\": null");
    }
    // True only when the block count is meant and equals kEpromBlockCount.
    printText(stdout, ", \"eprom_128k\": %s", info.blockCountMeant() && info.blockCount() == card::kEpromBlockCount ? "true" : "false");
    printText(stdout, ", \"header_holds\": %s, \"header_failure\": %s", holds ? "true" : "false",
                holds ? "null" : jsonString(*info.headerFailure()).c_str());
    // Only a file that looks like something else has this field.
    if (!holds && info.refusal->looksLike) {
        printText(stdout, ", \"looks_like\": %s", jsonString(lookName(*info.refusal->looksLike)).c_str());
    }
    if (holds) {
        printText(stdout, ", \"image_bytes\": %" PRIu64 ", \"complete\": %s, \"missing_blocks\": %" PRIu64, imageBytes(info),
                    info.complete() ? "true" : "false", info.missingBlocks());
        // Only an image with bytes beyond its blocks has this field.
        if (info.bytesBeyond() > 0) printText(stdout, ", \"bytes_beyond\": %" PRIu64, info.bytesBeyond());
    } else {
        // A header that fails gives nulls rather than leaving these fields out; bytes_beyond alone
        // is left out.
        printText(stdout, ", \"image_bytes\": null, \"complete\": false, \"missing_blocks\": null");
    }
    printText(stdout, "}\n");
}

} // namespace

int runInfo(const Invocation& invocation) {
    card::Result<InspectedImage> opened = openInspectedImage(invocation.image);
    if (!opened.ok()) {
        printReport(opened.report());
        return kExitFailed;
    }
    // measureBlocks() returns at once for an uncompressed image or a header that fails, so it is
    // called for every image.
    InspectedImage* image = &opened.value();
    image->measureBlocks();
    const ImageInfo& info = image->info;
    if (invocation.json) {
        printJson(invocation.image, info);
    } else {
        printLines(invocation.image, info);
    }
    // A script learns from the status alone whether the write would take the
    // image whole.
    return info.complete() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
