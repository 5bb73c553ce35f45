#include "core/transfer/CardDump.h"

#include "core/card/BlockRequests.h"
#include "core/card/CardVolume.h"
#include "core/image/CompressingStream.h"
#include "core/image/FileRefusal.h"
#include "core/image/ImageChecksum.h"
#include "core/image/ImageHeader.h"
#include "core/image/ImageWriter.h"
#include "core/system/FileSystem.h"
#include "core/system/PendingFile.h"
#include "core/system/SystemStatus.h"
#include "core/transfer/BlockPiece.h"
#include "core/transfer/CopyFailure.h"
#include "core/transfer/ImageBuild.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// What became of a piece given to the raw dump: how many of its blocks, from
// the first, it took, and whether all is well (false: a write error, reported
// once the blocks taken are counted, with the system's error number where it
// gave one).
struct PiecePut {
    std::size_t blocks = 0;
    bool ok = false;
    long errorNumber = 0;
};

// Where pass one puts the blocks: into the raw dump as they are, or packed
// as they come.
//
// Plain blocks are gathered a stream buffer's worth at a time and written out
// whole, and the image built beside the raw dump (`build`) hears of them once
// they are in the file. They are kept until then, so that should the disk
// refuse them while the image takes room beside the raw dump, the image gives
// way and they are written again, as though it had never been: the raw dump
// is this run's only copy of the card.
class RawDumpOutput {
public:
    RawDumpOutput(std::FILE* file, const DumpPacking& packing, ImageBuild* build) : file_(file), build_(build) {
        if (packing.compression != Compression::None) {
            packer_.emplace(file, makeCompressor(packing.compression, packing.level));
        } else {
            gathered_.reserve(kGatheredBlocks);
        }
    }

    // `cardEnded`: the piece is the card's last, and is written out at once.
    PiecePut put(std::span<const Block> piece, bool cardEnded) {
        if (packer_) {
            const bool packed = packer_->write(bytesOf(piece));
            if (!packed) return {0, false, lastSystemError()};
            return {piece.size(), true, 0};
        }
        std::size_t taken = 0;
        while (taken < piece.size()) {
            if (gathered_.size() == kGatheredBlocks) {
                if (const SystemStatus written = writeOut(); !written.ok()) return {taken, false, written.errorNumber};
            }
            const std::size_t count = std::min(kGatheredBlocks - gathered_.size(), piece.size() - taken);
            gathered_.insert(gathered_.end(), piece.begin() + static_cast<std::ptrdiff_t>(taken),
                             piece.begin() + static_cast<std::ptrdiff_t>(taken + count));
            taken += count;
        }
        const SystemStatus written = cardEnded ? writeOut() : SystemStatus{};
        return {taken, written.ok(), written.errorNumber};
    }
    // Every block put is in the file, a packed stream ended: also after a
    // failure, so that the blocks read so far can be unpacked. Not ok when
    // that failed: the system's error number where it gave one (a packer's
    // own failure is counted as an input/output error).
    SystemStatus end() {
        const SystemStatus ended = packer_ ? packed(packer_->finish()) : writeOut();
        if (std::fflush(file_) != 0) return SystemStatus::failure(lastSystemError());
        return ended;
    }

private:
    static constexpr std::size_t kGatheredBlocks = kStreamBufferSize / kBlockSize;

    static SystemStatus packed(bool finished) {
        return finished ? SystemStatus{} : SystemStatus::failure(lastSystemError());
    }

    SystemStatus writeOut() {
        if (gathered_.empty()) return {};
        SystemStatus written = writeGathered();
        if (!written.ok() && build_ && build_->abandon(written.errorNumber) &&
            seekStream(file_, static_cast<std::uint64_t>(inFile_) * kBlockSize)) {
            written = writeGathered();
        }
        if (!written.ok()) return written;
        inFile_ += static_cast<std::int64_t>(gathered_.size());
        gathered_.clear();
        if (build_) build_->rawDumpHolds(inFile_);
        return {};
    }
    // A failed write leaves the stream's buffer empty, and the file holds
    // the blocks before the gathered ones, perhaps some of these too.
    SystemStatus writeGathered() {
        if (std::fwrite(gathered_.data(), kBlockSize, gathered_.size(), file_) != gathered_.size() ||
            std::fflush(file_) != 0) {
            return SystemStatus::failure(lastSystemError());
        }
        return {gathered_.size() * kBlockSize, 0};
    }

    std::FILE* file_;
    ImageBuild* build_; // none for a packed dump
    std::optional<CompressingStream> packer_;
    std::vector<Block> gathered_; // not in the file yet
    std::int64_t inFile_ = 0;     // blocks in the file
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
        const bool cardEnded = read.stop.status == BlockRead::Status::EndOfVolume;
        const PiecePut put = rawDump.put(piece.first(std::min(read.blocks, room)), cardEnded);
        taken(put.blocks);
        if (!put.ok) return reportAtBlock(Report::ImageWriteError, 0, put.errorNumber);
        if (read.blocks > room) return reportOf(Report::CardTooLarge);
        if (cardEnded) return count;
        if (read.stop.status == BlockRead::Status::Error) {
            return reportAtBlock(Report::CardReadError, count, read.stop.errorNumber);
        }
    }
}

// The second pass of a packed dump: a stream of its own holding the header,
// then the packed raw dump's bytes as they are. Unpacked one after the
// other, they are the image; the card's blocks are not packed a second time.
// Nothing when every byte reached the image file on disk.
Refusal writePackedImage(DumpWindow& window, std::FILE* packedDump, PendingFile& image, std::int32_t blockCount,
                         const DumpPacking& packing) {
    const std::optional<std::uint64_t> packedSize = streamPosition(packedDump);
    if (!packedSize || std::fseek(packedDump, 0, SEEK_SET) != 0) return reportOf(Report::RawDumpDoesNotReopen);
    ImageWriter writer(image.stream());
    if (!writer.writePackedHeader(blockCount, makeCompressor(packing.compression, packing.level))) {
        return reportOf(Report::HeaderWriteError);
    }
    if (const auto failure = copyFailure(writer.copyBytesFrom(packedDump, *packedSize))) return failure;
    window.showProgress(TransferProgress::blocks(TransferPhase::Copying, blockCount, blockCount));
    if (const SystemStatus durable = image.makeDurable(); !durable.ok()) {
        return reportAtBlock(Report::ImageWriteError, 0, durable.errorNumber);
    }
    return std::nullopt;
}

// A failure to write the image file, where the system said why, names the
// file the user asked for: the raw dump under its name, the image built
// beside it, and the image renamed into it are all that file to the user.
TransferReport aboutImageFile(TransferReport report, const std::string& imagePath) {
    const bool aboutTheFile = report.report == Report::ImageWriteError || report.report == Report::HeaderWriteError ||
                              report.report == Report::RenameFailed || report.report == Report::TemporaryDoesNotOpen;
    if (aboutTheFile && report.errorNumber != 0 && report.subject.empty()) report.subject = imagePath;
    return report;
}

// Known before any file is made or any block read, rather than after a
// terabyte; a card of unknown size meets the same limit while it is read.
bool headerCanCountBlocksOf(CardVolume& volume) {
    const std::optional<std::uint64_t> blocks = volume.sizeInBlocks();
    return !blocks || *blocks <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

// One dump, holding the card and the files for as long as it runs: a report
// is shown while they are still held, and they are let go after it.
//
// A plain image is built out of sight while the card is read (ImageBuild),
// on a thread of its own, so that little is left to do once the card ends;
// every call to the window is made on the thread that runs the dump. A
// packed dump's second pass copies its packed blocks, a fraction of the
// card, after the card has ended.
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
        // Read back for the image through this same open file: the name may
        // lead elsewhere by then.
        OpenedFile opened = openFile(imagePath, "w+b");
        if (!opened.stream) return fileRefusal(Report::ImageDoesNotOpen, imagePath, opened);
        rawFile_ = std::move(opened.stream);
        dropChecksumOfReplacedImage(imagePath);
        if (packing_.compression == Compression::None) {
            build_.emplace(rawFile_.get(), imagePath,
                           [this](const std::string& hidden) { window_.hiddenFileComing(hidden); });
        }

        // On a failure the blocks read so far stay in the file.
        RawDumpOutput rawDump(rawFile_.get(), packing_, build_ ? &*build_ : nullptr);
        const Result<std::int32_t> blockCount = copyCardIntoRawDump(window_, volume, rawDump);
        const SystemStatus rawDumpEnded = rawDump.end();
        if (!blockCount.ok() || !rawDumpEnded.ok()) {
            if (build_) build_->abandon(rawDumpEnded.errorNumber);
            if (!blockCount.ok()) return aboutImageFile(blockCount.report(), imagePath);
            return reportOnFile(Report::ImageWriteError, imagePath, rawDumpEnded.errorNumber);
        }
        // Not forced to disk: the raw dump only has to outlive this run, and
        // the final image is forced to disk before the raw dump is deleted.
        volume.close();
        const TransferReport end =
            build_ ? finishImage(imagePath, blockCount.value()) : buildPackedImage(imagePath, blockCount.value());
        return aboutImageFile(end, imagePath);
    }

private:
    // The image under the name is gone from the moment the dump opened it:
    // its checksum file beside it would name bytes that are no longer there,
    // and refuse the dump's own image later (or, whatever the dump ends as,
    // a file the user puts there). A checksum file that names other files
    // only is no image's of this name, and stays; the dump's own comes with
    // its image, when asked for.
    void dropChecksumOfReplacedImage(const std::string& imagePath) {
        const Result<std::optional<std::string>> named = digestBeside(imagePath);
        if (named.ok() && named.value()) deleteFile(checksumPathOf(imagePath));
    }

    // Until the image has its name, the raw dump waits under the temporary
    // name, this run's only copy of the card.
    SystemStatus moveRawDumpAside(const std::string& imagePath) {
        const std::string tempPath = temporaryImagePath(imagePath);
        if (isExistingFile(tempPath)) deleteFile(tempPath);
        if (!renameWithoutReplacing(imagePath, tempPath)) return SystemStatus::failure(lastSystemError());
        return {};
    }

    // The raw dump moved aside as one change of the names; RenameFailed, with
    // the system's reason, when it could not be.
    Refusal moveRawDumpAsideOnce(const std::string& imagePath) {
        SystemStatus moved;
        if (window_.changeNames([&] { return (moved = moveRawDumpAside(imagePath)).ok(); })) return std::nullopt;
        return reportAtBlock(Report::RenameFailed, 0, moved.errorNumber);
    }

    // The second pass of a plain dump: what is left of the copy that ran
    // beside the first, then the header, then the names.
    TransferReport finishImage(const std::string& imagePath, std::int32_t blockCount) {
        ImageBuild& build = *build_;
        const std::int64_t left = build.cardEnded(blockCount);
        window_.showProgress(TransferProgress::phaseStarted(TransferPhase::Copying, left));
        if (const Refusal refused = moveRawDumpAsideOnce(imagePath)) return *refused;
        const auto copied = [&](std::int64_t blocks) {
            window_.showProgress(TransferProgress::blocks(TransferPhase::Copying, blocks, left));
        };
        if (const Refusal failure = build.finish(copied)) return *failure;
        return nameImage(imagePath, build.image());
    }

    TransferReport buildPackedImage(const std::string& imagePath, std::int32_t blockCount) {
        window_.showProgress(TransferProgress::phaseStarted(TransferPhase::Copying, blockCount));
        if (const Refusal refused = moveRawDumpAsideOnce(imagePath)) return *refused;
        // Built out of sight and named only when whole: an image under the
        // name is never cut short, whenever the run ends.
        NewPendingFile created =
            PendingFile::createFor(imagePath, [this](const std::string& hidden) { window_.hiddenFileComing(hidden); });
        if (!created.file) return reportAtBlock(Report::TemporaryDoesNotOpen, 0, created.errorNumber);
        PendingFile& image = packedImage_.emplace(std::move(*created.file));
        if (const Refusal failure = writePackedImage(window_, rawFile_.get(), image, blockCount, packing_)) {
            return *failure;
        }
        return nameImage(imagePath, image);
    }

    // The image, whole and on disk, under its name, and the raw dump gone.
    TransferReport nameImage(const std::string& imagePath, PendingFile& image) {
        // Taken over the finished image, read from its start while the
        // system still holds its bytes in memory.
        std::optional<std::string> digest;
        if (checksum_ == DumpChecksum::Sha256File) digest = hexDigestOfStream(image.stream());
        // Only where nothing has the name: whatever another user put there
        // since the rename stays, and the image is not written through it.
        SystemStatus naming;
        const bool named = window_.changeNames([&] {
            naming = image.putUnderName(PendingFile::Naming::WithoutReplacing);
            if (!naming.ok()) return false;
            rawFile_.reset();
            deleteFile(temporaryImagePath(imagePath));
            return true;
        });
        if (!named) return reportAtBlock(Report::RenameFailed, 0, naming.errorNumber);
        // The image is whole under its name whatever becomes of its checksum file.
        if (checksum_ == DumpChecksum::Sha256File) {
            const auto hidden = [this](const std::string& path) { window_.hiddenFileComing(path); };
            const SystemStatus written = digest ? writeChecksumFile(imagePath, *digest, hidden) : SystemStatus{};
            if (!digest || !written.ok()) {
                return reportOnFile(Report::ChecksumFileNotWritten, checksumPathOf(imagePath), written.errorNumber);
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
    std::optional<PendingFile> packedImage_;
    // Last: its copy stops before the raw dump's file it reads is closed.
    std::optional<ImageBuild> build_;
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
