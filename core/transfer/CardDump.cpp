#include "core/transfer/CardDump.h"

#include "core/card/BlockRequests.h"
#include "core/card/CardVolume.h"
#include "core/image/CompressingStream.h"
#include "core/image/ImageChecksum.h"
#include "core/image/ImageHeader.h"
#include "core/image/Sha256.h"
#include "core/image/ImageWriter.h"
#include "core/system/FileSystem.h"
#include "core/system/PendingFile.h"
#include "core/transfer/BlockPiece.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace card {
namespace {

std::span<const std::uint8_t> bytesOf(std::span<const Block> blocks) {
    if (blocks.empty()) return {};
    return {blocks.front().data(), blocks.size() * kBlockSize};
}

std::optional<std::int64_t> cardBlocks(CardVolume& volume) {
    const std::optional<std::uint64_t> blocks = volume.sizeInBlocks();
    if (!blocks) return std::nullopt;
    return static_cast<std::int64_t>(*blocks);
}

// Where pass one puts the blocks: into the raw dump as they are, or packed
// as they come.
class RawDumpOutput {
public:
    RawDumpOutput(std::FILE* file, const DumpPacking& packing) : file_(file) {
        if (packing.compression != Compression::None) {
            packer_.emplace(file, makeCompressor(packing.compression, packing.level));
        }
    }

    // How many of the blocks, from the first, the file took.
    std::size_t put(std::span<const Block> blocks) {
        if (packer_) return packer_->write(bytesOf(blocks)) ? blocks.size() : 0;
        return std::fwrite(blocks.data(), kBlockSize, blocks.size(), file_);
    }
    // Every block put is in the file, a packed stream ended: also after a
    // failure, so that the blocks read so far can be unpacked.
    bool end() {
        const bool ended = !packer_ || packer_->finish();
        return std::fflush(file_) == 0 && ended;
    }

private:
    std::FILE* file_;
    std::optional<CompressingStream> packer_;
};

// Pass one: every block of the volume, headerless, into the raw dump, read
// a piece at a time; the progress is told block by block all the same.
Result<std::int32_t> copyCardIntoRawDump(DumpWindow& window, CardVolume& volume, RawDumpOutput& rawDump) {
    TransferProgress progress = TransferProgress::blocks(TransferPhase::Reading, 0, cardBlocks(volume));
    const auto memory = std::make_unique<BlockPiece>();
    const std::span<Block> piece(memory->blocks);
    std::int32_t count = 0;
    const auto taken = [&](std::size_t blocks) {
        for (std::size_t b = 0; b < blocks; ++b) {
            progress.blocksDone = ++count;
            window.showProgress(progress);
        }
    };
    for (;;) {
        const BlocksRead read = volume.readNextBlocks(piece);
        // The header cannot announce another block (a card of 1 TiB).
        const auto room = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - count);
        const std::size_t fitting = std::min(read.blocks, room);
        const std::size_t put = rawDump.put(piece.first(fitting));
        taken(put);
        if (put < fitting) return reportOf(Report::ImageWriteError);
        if (read.blocks > room) return reportOf(Report::CardTooLarge);
        if (read.stop.status == BlockRead::Status::EndOfVolume) return count;
        if (read.stop.status == BlockRead::Status::Error) {
            return reportAtBlock(Report::CardReadError, count, read.stop.errorNumber);
        }
    }
}

Refusal copyFailure(CopyEnd end) {
    switch (end) {
    case CopyEnd::Complete: break;
    case CopyEnd::InputEnded: return reportOf(Report::RawDumpEnded);
    case CopyEnd::OutputFailed: return reportOf(Report::ImageWriteError);
    }
    return std::nullopt;
}

// Pass two: the image built as header plus the blocks of the raw dump, read
// from the first pass's own open file, whatever has its names meanwhile;
// nothing when every byte reached the image file on disk.
Refusal writeImage(DumpWindow& window, std::FILE* rawDump, PendingFile& image, ImageWriter& writer,
                   std::int32_t blockCount) {
    if (std::fseek(rawDump, 0, SEEK_SET) != 0) return reportOf(Report::RawDumpDoesNotReopen);
    if (!writer.writeHeader(blockCount)) return reportOf(Report::HeaderWriteError);
    const auto copied = [&](std::int64_t blocks) {
        window.showProgress(TransferProgress::blocks(TransferPhase::Copying, blocks, blockCount));
    };
    if (const auto failure = copyFailure(writer.copyBlocksFrom(rawDump, blockCount, copied))) return failure;
    if (!image.makeDurable()) return reportOf(Report::ImageWriteError);
    return std::nullopt;
}

// Pass two of a packed dump: a stream of its own holding the header, then the
// packed raw dump's bytes as they are. Unpacked one after the other, they are
// the image; the card's blocks are not packed a second time.
Refusal writePackedImage(DumpWindow& window, std::FILE* packedDump, PendingFile& image, ImageWriter& writer,
                         std::int32_t blockCount, const DumpPacking& packing) {
    const std::optional<std::uint64_t> packedSize = streamPosition(packedDump);
    if (!packedSize || std::fseek(packedDump, 0, SEEK_SET) != 0) return reportOf(Report::RawDumpDoesNotReopen);
    if (!writer.writePackedHeader(blockCount, makeCompressor(packing.compression, packing.level))) {
        return reportOf(Report::HeaderWriteError);
    }
    if (const auto failure = copyFailure(writer.copyBytesFrom(packedDump, *packedSize))) return failure;
    window.showProgress(TransferProgress::blocks(TransferPhase::Copying, blockCount, blockCount));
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
    DumpRun(DumpWindow& window, VolumeBackend& backend, const DumpPacking& packing, DumpChecksum checksum)
        : window_(window), backend_(backend), packing_(packing), checksum_(checksum) {}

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
        RawDumpOutput rawDump(rawFile_.get(), packing_);
        const Result<std::int32_t> blockCount = copyCardIntoRawDump(window_, volume, rawDump);
        const bool rawDumpEnded = rawDump.end();
        if (!blockCount.ok()) return blockCount.report();
        // Not forced to disk: the raw dump only has to outlive this run, and
        // the final image is forced to disk before the raw dump is deleted.
        if (!rawDumpEnded) return reportOf(Report::ImageWriteError);
        volume.close();
        return buildImage(imagePath, blockCount.value());
    }

private:
    TransferReport buildImage(const std::string& imagePath, std::int32_t blockCount) {
        window_.showProgress(TransferProgress::phaseStarted(TransferPhase::Copying, blockCount));
        const std::string tempPath = temporaryImagePath(imagePath);
        if (isExistingFile(tempPath)) deleteFile(tempPath);
        if (!renameWithoutReplacing(imagePath, tempPath)) return reportOf(Report::RenameFailed);
        // Built out of sight and named only when whole: an image under the
        // name whose header checks out is never missing blocks, whenever the
        // run ends. Until then the raw dump stays under the temporary name,
        // this run's only copy.
        std::optional<PendingFile> created =
            PendingFile::createFor(imagePath, [this](const std::string& hidden) { window_.hiddenFileComing(hidden); });
        if (!created) return reportOf(Report::TemporaryDoesNotOpen);
        PendingFile& image = image_.emplace(std::move(*created));
        ImageWriter writer(image.stream());
        std::optional<Sha256> written;
        if (checksum_ == DumpChecksum::Sha256File) writer.digestInto(written.emplace());
        const Refusal failure =
            packing_.compression == Compression::None
                ? writeImage(window_, rawFile_.get(), image, writer, blockCount)
                : writePackedImage(window_, rawFile_.get(), image, writer, blockCount, packing_);
        if (failure) return *failure;
        // Only where nothing has the name: whatever another user put there
        // since the rename stays, and the image is not written through it.
        if (!image.putUnderName(PendingFile::Naming::WithoutReplacing)) return reportOf(Report::RenameFailed);

        rawFile_.reset();
        deleteFile(tempPath);
        // The image is whole under its name whatever becomes of its checksum file.
        if (written) {
            const auto hidden = [this](const std::string& path) { window_.hiddenFileComing(path); };
            if (!writeChecksumFile(imagePath, hexOf(written->finish()), hidden)) {
                return reportOf(Report::ChecksumFileNotWritten);
            }
        }
        return reportOf(Report::ImageDone);
    }

    DumpWindow& window_;
    VolumeBackend& backend_;
    const DumpPacking packing_;
    const DumpChecksum checksum_;
    std::optional<CardVolume> volume_;
    FileStream rawFile_;
    std::optional<PendingFile> image_;
};

} // namespace

std::string temporaryImagePath(const std::string& imagePath) { return imagePath + "_t"; }

TransferReport runCardDump(DumpWindow& window, VolumeBackend& backend, const DumpPacking& packing,
                           DumpChecksum checksum) {
    DumpRun dump(window, backend, packing, checksum);
    const TransferReport outcome = dump.run();
    window.showOutcome(outcome);
    return outcome;
}

} // namespace card
