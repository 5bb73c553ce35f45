#include "Commands.h"

#include "ExitStatus.h"
#include "ImageInfo.h"
#include "SafeFiles.h"
#include "ShownText.h"
#include "TextFormat.h"
#include "ReportMessages.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace cardterm {
namespace {

// The texts may name the files as they were given.
int refuse(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", card::kCaptionError, card::withControlsShown(text).c_str());
    return kExitFailed;
}

std::optional<InputFile> openInput(const std::string& path, const std::string& whatDoesNotOpen) {
    std::optional<InputFile> input = openRegularInput(path);
    if (!input) refuse(whatDoesNotOpen);
    return input;
}

bool copyBytes(std::FILE* from, std::FILE* to, std::uint64_t bytes) {
    return card::copyBytes(from, to, bytes) == card::CopyEnd::Complete;
}

// The output filled by `fill`, then put under its name; nothing is left
// under the name or beside it when anything fails.
template <typename Fill>
int writeOutput(const std::string& path, Fill fill) {
    std::string reason;
    const std::unique_ptr<OutputFile> output = OutputFile::create(path, reason);
    if (!output) return refuse(reason);
    if (!fill(output->stream())) return refuse("cannot copy into " + path);
    if (!output->commit()) return refuse("cannot write " + path);
    std::printf("%s\n", card::kTextDone);
    return kExitSuccess;
}

} // namespace

int runToRaw(const Invocation& invocation) {
    const std::string doesNotOpen = card::messageOf(card::reportOf(card::Report::ImageDoesNotOpen)).text;
    std::optional<InputFile> image = openInput(invocation.image, doesNotOpen);
    if (!image) return kExitFailed;
    const ImageInfo info = inspectImage(image->stream.get(), image->size);
    if (const auto failure = info.headerFailure()) return refuse(*failure);
    // A raw image cut short would pass for a smaller card's.
    if (info.missingBlocks() > 0) {
        return refuse(card::formatText("image lacks %" PRIu64 " of its %" PRIu64 " blocks", info.missingBlocks(),
                                       info.announcedBlocks()));
    }
    return writeOutput(invocation.raw, [&](std::FILE* raw) {
        return copyBytes(image->stream.get(), raw, info.announcedBlocks() * card::kBlockSize);
    });
}

int runFromRaw(const Invocation& invocation) {
    std::optional<InputFile> raw = openInput(invocation.raw, "raw image does not open");
    if (!raw) return kExitFailed;
    if (raw->size % card::kBlockSize != 0) {
        return refuse(card::formatText("raw image is not a whole number of %zu-byte blocks (%" PRIu64 " bytes)",
                                       card::kBlockSize, raw->size));
    }
    const std::uint64_t blocks = raw->size / card::kBlockSize;
    if (blocks > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return refuse(card::formatText("raw image has %" PRIu64 " blocks, more than an image header can count (%d)",
                                       blocks, std::numeric_limits<std::int32_t>::max()));
    }
    const auto header = card::ImageHeader::forBlockCount(static_cast<std::int32_t>(blocks)).encode();
    return writeOutput(invocation.image, [&](std::FILE* image) {
        return std::fwrite(header.data(), 1, header.size(), image) == header.size() &&
               copyBytes(raw->stream.get(), image, raw->size);
    });
}

} // namespace cardterm
