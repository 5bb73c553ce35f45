#include "terminal/Commands.h"

#include "core/image/ImageWriter.h"
#include "core/messages/ReportMessages.h"
#include "core/text/ShownText.h"
#include "terminal/ExitStatus.h"
#include "terminal/ImageInfo.h"
#include "terminal/PackingByName.h"
#include "terminal/PackingRefusal.h"
#include "terminal/ReportLines.h"
#include "terminal/SafeFiles.h"
#include "terminal/TerminalText.h"

#include <cstdio>
#include <limits>
#include <memory>

namespace cardterm {
namespace {

// The reports, and the system's reason below them, may name the files as
// they were given: printReport() shows them inert.
int refuse(const card::TransferReport& refusal) {
    printReport(refusal);
    return kExitFailed;
}

// The output filled by `fill`, then put under its name; nothing is left
// under the name or beside it when anything fails. `fill` gives why it
// failed, or nothing when it filled the output.
template <typename Fill>
int writeOutput(const std::string& path, Fill fill) {
    card::TransferReport refusal;
    const std::unique_ptr<OutputFile> output = OutputFile::create(path, refusal);
    if (!output) return refuse(refusal);
    if (const card::Refusal failure = fill(output->stream())) return refuse(*failure);
    if (const card::SystemStatus committed = output->commit(); !committed.ok()) {
        return refuse(card::reportOnFile(card::Report::OutputNotWritten, path, committed.errorNumber));
    }
    printText(stdout, "%s\n", card::kTextDone);
    return kExitSuccess;
}

card::Refusal copyFailure(bool copied, const std::string& path) {
    if (copied) return std::nullopt;
    return card::reportAbout(card::Report::OutputNotCopied, path);
}

card::TransferReport lackingBlocks(std::uint64_t missing, std::uint64_t announced) {
    return card::reportCounting(card::Report::ImageLacksBlocks, missing, announced);
}

// A compressed image's blocks go out as they are decompressed: how many it
// holds is known only once it has been read, and reading it twice to know
// beforehand would double the time.
card::Refusal decompressBlocksTo(std::FILE* raw, card::ImageReader& reader, std::uint64_t announced,
                                              const std::string& path) {
    card::Block block;
    for (std::uint64_t b = 0; b < announced; ++b) {
        const card::ImageBlockRead read = reader.readBlock(block);
        if (read.status == card::ImageBlockRead::Status::Error) {
            return card::imageReadFailure(static_cast<std::int64_t>(b), read);
        }
        if (read.status == card::ImageBlockRead::Status::Short) return lackingBlocks(announced - b, announced);
        if (std::fwrite(block.data(), 1, block.size(), raw) != block.size()) return copyFailure(false, path);
    }
    // The stream's own checks follow its last block: blocks that fail them are damaged.
    if (const card::ImageEnd end = reader.readToEnd(); !end.whole()) {
        return card::imageReadFailure(static_cast<std::int64_t>(announced), end);
    }
    return std::nullopt;
}

} // namespace

int runToRaw(const Invocation& invocation) {
    card::Result<InspectedImage> opened = openInspectedImage(invocation.image);
    if (!opened.ok()) return refuse(opened.report());
    InspectedImage* image = &opened.value();
    const ImageInfo& info = image->info;
    if (info.refusal) return refuse(*info.refusal);
    // A raw image cut short would pass for a smaller card's.
    if (info.missingBlocks() > 0) return refuse(lackingBlocks(info.missingBlocks(), info.announcedBlocks()));
    return writeOutput(invocation.raw, [&](std::FILE* raw) {
        if (info.compression != card::Compression::None) {
            return decompressBlocksTo(raw, image->reader, info.announcedBlocks(), invocation.raw);
        }
        return copyFailure(image->reader.copyBlocksTo(raw, info.announcedBlocks()) == card::CopyEnd::Complete,
                           invocation.raw);
    });
}

int runFromRaw(const Invocation& asGiven) {
    const card::Result<card::Compression> packing = packingOfImageMade(asGiven);
    if (!packing.ok()) return refuse(packing.report());
    Invocation invocation = asGiven;
    invocation.packing = packing.value();
    card::Result<InputFile> opened = openRegularInput(invocation.raw, card::Report::RawImageDoesNotOpen);
    if (!opened.ok()) return refuse(opened.report());
    InputFile* raw = &opened.value();
    if (raw->size % card::kBlockSize != 0) {
        return refuse(card::reportCounting(card::Report::RawImageNotWholeBlocks, raw->size));
    }
    const std::uint64_t blocks = raw->size / card::kBlockSize;
    if (blocks > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return refuse(card::reportCounting(card::Report::RawImageTooLarge, blocks));
    }
    const auto blockCount = static_cast<std::int32_t>(blocks);
    if (const card::Refusal refusal = packingRefusal(invocation)) return refuse(*refusal);
    if (invocation.packing != card::Compression::None) {
        return writeOutput(invocation.image, [&](std::FILE* image) {
            card::ImageWriter writer(image);
            const bool packed = writer.packBlocksFrom(raw->stream.get(), blockCount,
                                                      card::makeCompressor(invocation.packing, invocation.packLevel));
            return copyFailure(packed, invocation.image);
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
