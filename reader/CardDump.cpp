#include "CardDump.h"

#include "CardVolume.h"
#include "FileSystem.h"
#include "ImageHeader.h"
#include "ImageWriter.h"
#include "PendingFile.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace card {
namespace {

// A step of the dump: the value it gives, or the report that ends the dump.
template <typename T>
using Step = std::variant<T, TransferReport>;

bool writeAll(std::FILE* stream, const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, stream) == size;
}

std::optional<std::int64_t> cardBlocks(CardVolume& volume) {
    const std::optional<std::uint64_t> blocks = volume.sizeInBlocks();
    if (!blocks) return std::nullopt;
    return static_cast<std::int64_t>(*blocks);
}

// Pass one: every block of the volume, headerless, into the image file.
Step<std::int32_t> copyCardIntoRawFile(DumpWindow& window, CardVolume& volume, std::FILE* rawFile) {
    TransferProgress progress{TransferPhase::Reading, 0, cardBlocks(volume)};
    Block buffer{};
    std::int32_t count = 0;
    for (;;) {
        const BlockRead read = volume.readNextBlock(buffer);
        if (read.status == BlockRead::Status::EndOfVolume) return count;
        if (read.status == BlockRead::Status::Error) return reportAtBlock(Report::CardReadError, count, read.errorNumber);
        // The header cannot announce another block (a card of 1 TiB).
        if (count == std::numeric_limits<std::int32_t>::max()) return reportOf(Report::CardTooLarge);
        if (!writeAll(rawFile, buffer.data(), buffer.size())) return reportOf(Report::ImageWriteError);
        ++count;
        progress.blocksDone = count;
        window.showProgress(progress);
    }
}

// Pass two: the image built as header plus the blocks of the raw dump, read
// from the first pass's own open file, whatever has its names meanwhile;
// nothing when every byte reached the image file on disk.
std::optional<TransferReport> writeImage(DumpWindow& window, std::FILE* rawDump, PendingFile& image,
                                         std::int32_t blockCount) {
    if (std::fseek(rawDump, 0, SEEK_SET) != 0) return reportOf(Report::RawDumpDoesNotReopen);
    ImageWriter writer(image.stream());
    if (!writer.writeHeader(blockCount)) return reportOf(Report::HeaderWriteError);
    const auto copied = [&](std::int64_t blocks) { window.showProgress({TransferPhase::Copying, blocks, blockCount}); };
    switch (writer.copyBlocksFrom(rawDump, blockCount, copied)) {
    case CopyEnd::Complete: break;
    case CopyEnd::InputEnded: return reportOf(Report::RawDumpEnded);
    case CopyEnd::OutputFailed: return reportOf(Report::ImageWriteError);
    }
    if (!image.makeDurable()) return reportOf(Report::ImageWriteError);
    return std::nullopt;
}

// Known before any file is made or any block read, rather than after a
// terabyte; a card of unknown size meets the same limit while it is read.
bool headerCanCountBlocksOf(CardVolume& volume) {
    const std::optional<std::uint64_t> blocks = volume.sizeInBlocks();
    return !blocks || *blocks <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

// One dump, holding the card and the files for as long as it runs: a report
// is shown while they are still held, and they are let go after it.
class DumpRun {
public:
    DumpRun(DumpWindow& window, VolumeBackend& backend) : window_(window), backend_(backend) {}

    TransferReport run() {
        CardVolume& volume = volume_.emplace(CardVolume::open(backend_, window_.driveText(), AccessMode::Read));
        if (volume.refusal()) return *volume.refusal();
        if (!headerCanCountBlocksOf(volume)) return reportOf(Report::CardTooLarge);

        if (!window_.showSaveDialog()) return reportOf(Report::NoImageFile);
        const std::string imagePath = window_.confirmedImagePath();
        // Read back in the second pass through this same open file: the name
        // may lead elsewhere by then.
        rawFile_ = openStream(imagePath, "w+b");
        if (!rawFile_) return reportOf(Report::ImageDoesNotOpen);

        // On a failure the blocks read so far stay in the file.
        const Step<std::int32_t> blockCount = copyCardIntoRawFile(window_, volume, rawFile_.get());
        if (const auto* failure = std::get_if<TransferReport>(&blockCount)) return *failure;
        // Not forced to disk: the raw dump only has to outlive this run, and
        // the final image is forced to disk before the raw dump is deleted.
        if (std::fflush(rawFile_.get()) != 0) return reportOf(Report::ImageWriteError);
        volume.close();
        return buildImage(imagePath, std::get<std::int32_t>(blockCount));
    }

private:
    TransferReport buildImage(const std::string& imagePath, std::int32_t blockCount) {
        window_.showProgress({TransferPhase::Copying, 0, blockCount});
        const std::string tempPath = temporaryImagePath(imagePath);
        if (isExistingFile(tempPath)) deleteFile(tempPath);
        if (!renameWithoutReplacing(imagePath, tempPath)) return reportOf(Report::RenameFailed);
        // Built out of sight and named only when whole: an image under the
        // name whose header checks out is never missing blocks, whenever the
        // run ends. Until then the raw dump stays under the temporary name,
        // this run's only copy.
        std::optional<PendingFile> created = PendingFile::createFor(imagePath);
        if (!created) return reportOf(Report::TemporaryDoesNotOpen);
        PendingFile& image = image_.emplace(std::move(*created));
        if (const auto failure = writeImage(window_, rawFile_.get(), image, blockCount)) return *failure;
        // Only where nothing has the name: whatever another user put there
        // since the rename stays, and the image is not written through it.
        if (!image.putUnderName(PendingFile::Naming::WithoutReplacing)) return reportOf(Report::RenameFailed);

        rawFile_.reset();
        deleteFile(tempPath);
        return reportOf(Report::ImageDone);
    }

    DumpWindow& window_;
    VolumeBackend& backend_;
    std::optional<CardVolume> volume_;
    FileStream rawFile_;
    std::optional<PendingFile> image_;
};

} // namespace

std::string temporaryImagePath(const std::string& imagePath) { return imagePath + "_t"; }

TransferReport runCardDump(DumpWindow& window, VolumeBackend& backend) {
    DumpRun dump(window, backend);
    const TransferReport outcome = dump.run();
    window.showOutcome(outcome);
    return outcome;
}

} // namespace card
