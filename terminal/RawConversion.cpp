#include "terminal/Commands.h"

#include "core/image/CompressingStream.h"
#include "core/image/ImageWriter.h"
#include "core/messages/ReportMessages.h"
#include "core/text/ShownText.h"
#include "core/text/TextFormat.h"
#include "terminal/ExitStatus.h"
#include "terminal/ImageInfo.h"
#include "terminal/PackingRefusal.h"
#include "terminal/SafeFiles.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace cardterm {
namespace {

// The texts may name the files as they were given.
int refuse(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", card::kCaptionError, card::withControlsShown(text).c_str());
    return kExitFailed;
}

std::optional<InputFile> openInput(const std::string& path, const char* whatDoesNotOpen) {
    std::optional<InputFile> input = openRegularInput(path);
    if (!input) refuse(whatDoesNotOpen);
    return input;
}

// The output filled by `fill`, then put under its name; nothing is left
// under the name or beside it when anything fails. `fill` gives why it
// failed, or nothing when it filled the output.
template <typename Fill>
int writeOutput(const std::string& path, Fill fill) {
    std::string reason;
    const std::unique_ptr<OutputFile> output = OutputFile::create(path, reason);
    if (!output) return refuse(reason);
    if (const std::optional<std::string> failure = fill(output->stream())) return refuse(*failure);
    if (!output->commit()) return refuse("cannot write " + path);
    std::printf("%s\n", card::kTextDone);
    return kExitSuccess;
}

std::optional<std::string> copyFailure(bool copied, const std::string& path) {
    if (copied) return std::nullopt;
    return "cannot copy into " + path;
}

std::string lackingBlocksText(std::uint64_t missing, std::uint64_t announced) {
    return card::formatText("image lacks %" PRIu64 " of its %" PRIu64 " blocks", missing, announced);
}

// A compressed image's blocks go out as they are decompressed: how many it
// holds is known only once it has been read, and reading it twice to know
// beforehand would double the time.
std::optional<std::string> decompressBlocksTo(std::FILE* raw, card::ImageReader& reader, std::uint64_t announced,
                                              const std::string& path) {
    card::Block block;
    for (std::uint64_t b = 0; b < announced; ++b) {
        const card::ImageBlockRead read = reader.readBlock(block);
        if (read.status == card::ImageBlockRead::Status::Error) {
            return card::messageOf(card::imageReadFailure(static_cast<std::int64_t>(b), read)).text;
        }
        if (read.status == card::ImageBlockRead::Status::Short) return lackingBlocksText(announced - b, announced);
        if (std::fwrite(block.data(), 1, block.size(), raw) != block.size()) return copyFailure(false, path);
    }
    // The stream's own checks follow its last block: blocks that fail them are damaged.
    if (const card::ImageEnd end = reader.readToEnd(); !end.whole()) {
        return card::messageOf(card::imageReadFailure(static_cast<std::int64_t>(announced), end)).text;
    }
    return std::nullopt;
}

// The header and a raw image's blocks through one compressed stream.
bool packHeaderAndBlocks(card::CompressingStream& packed, std::FILE* raw, std::int32_t blockCount) {
    if (!packed.write(card::ImageHeader::forBlockCount(blockCount).encode())) return false;
    std::vector<std::uint8_t> buffer(card::kStreamBufferSize);
    std::uint64_t left = static_cast<std::uint64_t>(blockCount) * card::kBlockSize;
    while (left > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (std::fread(buffer.data(), 1, step, raw) != step) return false;
        if (!packed.write(std::span(buffer).first(step))) return false;
        left -= step;
    }
    return packed.finish();
}

} // namespace

int runToRaw(const Invocation& invocation) {
    std::optional<InspectedImage> image = openInspectedImage(invocation.image);
    if (!image) return refuse(card::messageOf(card::reportOf(card::Report::ImageDoesNotOpen)).text);
    const ImageInfo& info = image->info;
    if (const auto failure = info.headerFailure()) return refuse(*failure);
    // A raw image cut short would pass for a smaller card's.
    if (info.missingBlocks() > 0) return refuse(lackingBlocksText(info.missingBlocks(), info.announcedBlocks()));
    return writeOutput(invocation.raw, [&](std::FILE* raw) {
        if (info.compression != card::Compression::None) {
            return decompressBlocksTo(raw, image->reader, info.announcedBlocks(), invocation.raw);
        }
        return copyFailure(image->reader.copyBlocksTo(raw, info.announcedBlocks()) == card::CopyEnd::Complete,
                           invocation.raw);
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
    const auto blockCount = static_cast<std::int32_t>(blocks);
    if (const std::optional<std::string> refusal = packingRefusal(invocation)) return refuse(*refusal);
    if (invocation.packing != card::Compression::None) {
        return writeOutput(invocation.image, [&](std::FILE* image) {
            card::CompressingStream packed(image, card::makeCompressor(invocation.packing, invocation.packLevel));
            return copyFailure(packHeaderAndBlocks(packed, raw->stream.get(), blockCount), invocation.image);
        });
    }
    return writeOutput(invocation.image, [&](std::FILE* image) {
        card::ImageWriter writer(image);
        return copyFailure(writer.writeHeader(blockCount) &&
                               writer.copyBlocksFrom(raw->stream.get(), blockCount) == card::CopyEnd::Complete,
                           invocation.image);
    });
}

} // namespace cardterm
