#include "core/transfer/CardWrite.h"

#include "core/card/CardStartWrittenLast.h"
#include "core/card/CardVolume.h"
#include "core/image/ImageChecksum.h"
#include "core/image/ImageReader.h"
#include "core/system/SystemStatus.h"
#include "core/transfer/BlockPiece.h"
#include "core/transfer/CardReadBack.h"
#include "core/transfer/ImageSupply.h"
#include "core/transfer/WrittenBlocks.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <optional>
#include <utility>

namespace card {
namespace {

// The read back takes the blocks beyond the card's start on their own, and
// compares them by whole stretches.
static_assert(kCardStartBlocks % kStretchBlocks == 0);

// How many of the blocks handed over were taken, and why no more.
struct BlocksTaken {
    std::size_t blocks = 0;
    Refusal failure;
};

// Writing an image the card cannot hold would destroy the card's contents
// and still fail at its end. A card of unknown size is written all the same.
// Nothing when the card holds it, else the refusal with both sizes.
Refusal tooSmallCardRefusal(CardVolume& volume, std::int32_t blockCount) {
    const std::optional<std::uint64_t> cardBlocks = volume.sizeInBlocks();
    if (!cardBlocks || blockCount <= 0 || static_cast<std::uint64_t>(blockCount) <= *cardBlocks) return std::nullopt;
    return imageLargerThanCard(static_cast<std::uint64_t>(blockCount), *cardBlocks);
}

// One write or verify, holding the card and the image file for as long as it
// runs: a report is shown while they are still held, and they are let go
// after it. `phase` is what the transfer does with the image's blocks first.
class WriteRun {
public:
    WriteRun(WriteWindow& window, VolumeBackend& backend, ImageSupply& supply, TransferPhase phase)
        : window_(window), backend_(backend), supply_(supply), phase_(phase) {}

    // The card opened with `mode` and the image chosen in the open dialog,
    // its header checked and checked to fit on the card.
    Refusal open(AccessMode mode) {
        CardVolume& volume = volume_.emplace(CardVolume::open(backend_, window_.driveText(), mode));
        if (volume.refusal()) return volume.refusal();
        if (window_.confirmedImagePath().empty() && !window_.showOpenDialog()) return reportOf(Report::NoImageFile);
        const std::string imagePath = window_.confirmedImagePath();
        if (window_.checksumFileBeside()) {
            const Result<std::optional<std::string>> named = digestBeside(imagePath);
            if (!named.ok()) return named.report();
            namedDigest_ = named.value();
        }
        Result<ImageReader> opened = supply_.open(imagePath, namedDigest_.has_value(), window_.imageForm());
        if (!opened.ok()) return opened.report();
        image_.emplace(std::move(opened.value()));
        window_.showProgress(TransferProgress::imageOpened(phase_));

        if (Refusal refusal = image_->header().refusal()) {
            // What the file looks like is told of the file by its name.
            if (refusal->looksLike) refusal->subject = imagePath;
            return *refusal;
        }
        blockCount_ = image_->header().header.iLastBlock;
        window_.showProgress(TransferProgress::sizeKnown(phase_, blockCount_));
        if (const Refusal tooSmall = tooSmallCardRefusal(volume, blockCount_)) return *tooSmall;
        // An image that is not what its .sha256 names is refused before a
        // block of it reaches the card, or the card is read for it; the
        // bytes taken are compared again as they are taken.
        if (namedDigest_ && !window_.imageChecksumCheckedBefore()) return imageMatchesDigest(imagePath, *namedDigest_);
        return std::nullopt;
    }

    // The image's blocks in turn, as they go onto the card, read a piece at
    // a time: a block cut short by the file's end is filled with zeros, after
    // the warning, and is the last. `take(blocks, first)` takes as many of
    // `blocks` as it can at once, the block `first` the first of them, and
    // says how many, and why no more after a failure; the progress is told
    // block by block as they are taken. Nothing when every block was taken
    // (a short image file being only a warning).
    template <typename Take>
    Refusal takeImageBlocks(Take take) {
        TransferProgress progress = TransferProgress::blocks(phase_, 0, blockCount_);
        const auto memory = std::make_unique_for_overwrite<BlockPiece>();
        std::int32_t b = 0;
        const auto takeAll = [&](std::span<const Block> blocks) -> Refusal {
            while (!blocks.empty()) {
                const BlocksTaken taken = take(blocks, b);
                for (std::size_t i = 0; i < taken.blocks; ++i) {
                    progress.blocksDone = ++b;
                    window_.showProgress(progress);
                }
                if (taken.failure) return taken.failure;
                blocks = blocks.subspan(taken.blocks);
            }
            return std::nullopt;
        };
        while (b < blockCount_) {
            const std::size_t want = std::min<std::size_t>(kPieceBlocks, static_cast<std::size_t>(blockCount_ - b));
            const std::span<Block> piece = std::span(memory->blocks).first(want);
            const ImageReader::BlocksRead read = image_->readBlocks(piece);
            if (auto failure = takeAll(piece.first(read.whole))) return failure;
            if (read.stop.status == ImageBlockRead::Status::Whole) continue;
            // A file that cannot be read is no short file: going on would call
            // a half-written card done.
            if (read.stop.status == ImageBlockRead::Status::Error) return imageReadFailure(b, read.stop);
            imageEndedEarly_ = true;
            window_.showWarning(reportAtBlock(Report::ImageEndedEarly, b));
            if (auto failure = takeAll(piece.subspan(read.whole, 1))) return failure;
            break;
        }
        if (auto damage = damageAtImageEnd()) return damage;
        return checksumMismatch();
    }

    // The bytes taken, not a file read once before them, are those the
    // image's .sha256 file names: a file replaced or changed since the
    // question was asked is no image the user checked. After the image's
    // end was read, which the digest takes to the file's last byte.
    Refusal checksumMismatch() {
        if (!namedDigest_) return std::nullopt;
        const std::optional<std::string> found = supply_.digestOfBytesRead();
        // A digest that could not be finished checks nothing: the image is
        // then as unreadable as one whose bytes failed to arrive.
        if (!found) return imageReadFailure(std::max(blockCount_, 0), EIO, 0);
        if (*found == *namedDigest_) return std::nullopt;
        return card::checksumMismatch(*namedDigest_, *found);
    }

    // A packed image's checks come after its last block: blocks that fail
    // them are damaged, however they read, and the card is not done with them.
    // Nothing is left to read after an image that ended early.
    Refusal damageAtImageEnd() {
        const ImageEnd end = image_->readToEnd();
        if (end.whole()) return std::nullopt;
        return imageReadFailure(std::max(blockCount_, 0), end);
    }

    // The window told that the read back of the blocks taken begins, once
    // for all of its spans; nothing to tell when none were taken.
    void readBackStarts(const WrittenBlocks& taken) {
        if (taken.count() == 0) return;
        window_.showProgress(TransferProgress::phaseStarted(TransferPhase::Verifying, taken.count()));
    }

    // Only the blocks that were taken are read back: an image smaller than
    // the card leaves the rest of the card as it was.
    Refusal verify(const WrittenBlocks& taken, WrittenSpan span, std::int64_t checkedBefore) {
        return cardHoldsWrittenBlocks(window_, *volume_, taken, *image_, span, checkedBefore);
    }

    // Whether the image file ended before its announced blocks (after the
    // warning that it did) and the window counts that a failure.
    bool shortImageFails() const { return imageEndedEarly_ && window_.shortImageFails(); }

    TransferReport done() {
        image_.reset();
        volume_->close();
        return reportOf(Report::CardDone);
    }

    CardVolume& volume() { return *volume_; }
    // The image's blocks, once open() found its header good.
    std::int32_t blockCount() const { return blockCount_; }

private:
    WriteWindow& window_;
    VolumeBackend& backend_;
    ImageSupply& supply_;
    TransferPhase phase_;
    std::optional<CardVolume> volume_;
    std::optional<std::string> namedDigest_; // by the image's .sha256 file, when it has one
    std::optional<ImageReader> image_;
    std::int32_t blockCount_ = 0;
    bool imageEndedEarly_ = false;
};

// The card's start is blank (see CardStartWrittenLast) from the first block
// beyond it until the image's start is written, the last step: everything
// beyond it is pushed to the card and read back first, and the start found
// blank still, so that a write stopped at any moment, however it is stopped,
// leaves no card whose new table points into blocks not yet written or not
// yet found right. The start itself is read back last.
TransferReport checkThenWriteStart(WriteRun& run, const WrittenBlocks& written) {
    CardVolume& volume = run.volume();
    // A card found wrong must not mount as if it held the image: its start
    // is blank again, also where the image's start reached it in part.
    const auto failed = [&](TransferReport report) {
        volume.blankCardStart();
        return report;
    };
    // Until the card has them, the blocks may sit in the system's cache, and
    // a card pulled after "done" would be corrupt.
    if (const long error = volume.flushToCard(); error != 0) {
        return failed(reportAtBlock(Report::CardWriteError, 0, error));
    }
    const std::int64_t count = written.count();
    const std::int64_t startBlocks = std::min(count, kCardStartBlocks);
    run.readBackStarts(written);
    if (auto difference = run.verify(written, {startBlocks, count}, 0)) return failed(*difference);
    if (auto landed = cardStartStaysBlank(volume, volume.blankStartBlocks())) return failed(*landed);
    if (const long error = volume.writeCardStart(); error != 0) {
        return failed(reportAtBlock(Report::CardWriteError, 0, error));
    }
    if (auto difference = run.verify(written, {0, startBlocks}, count - startBlocks)) return failed(*difference);
    return run.done();
}

// The probe's end as the write's: nothing when the write goes on (the card
// holds all it claims, or tells no size to probe), else why it ends.
Refusal probeRefusal(const ProbeOutcome& outcome) {
    using Verdict = ProbeOutcome::Verdict;
    switch (outcome.verdict) {
    case Verdict::HoldsAll:
    case Verdict::SizeUnknown: return std::nullopt;
    case Verdict::HoldsLess: return reportCounting(Report::CardHoldsLess, outcome.realBytes, outcome.claimedBytes);
    case Verdict::Stopped: return reportAtBlock(Report::CardWriteError, 0, cancelledErrorNumber());
    case Verdict::CardFailed: {
        const ProbeCardFailure failure = outcome.cardFailure.value_or(ProbeCardFailure{true, 0, 0});
        const Report report = failure.writing ? Report::CardWriteError : Report::CardReadError;
        return reportAtBlock(report, static_cast<std::int64_t>(failure.block), failure.errorNumber);
    }
    }
    return std::nullopt;
}

// The card's start made blank (as far as the image reaches into it: what
// lies beyond a small image stays as it was), then the card probed, its
// stamped blocks put back (an image smaller than the card leaves the rest as
// it was): nothing when the write goes on. The start is blanked again after
// the probe: the probe's requests went all over the card, and the image's
// first block beyond the start must follow the start; on a card that wraps,
// a stamp may have landed in it too.
Refusal blankThenProbe(CardVolume& volume, std::int32_t blockCount, ProbeWindow& probe) {
    const std::int64_t blanked = std::min<std::int64_t>(blockCount, kCardStartBlocks);
    if (const long error = volume.blankStartAhead(blanked); error != 0) {
        return reportAtBlock(Report::CardWriteError, 0, error);
    }
    if (auto refusal = probeRefusal(probeCard(volume, probe, {freshProbeRunValue(), false}))) return refusal;
    if (const long error = volume.blankStartAhead(blanked); error != 0) {
        return reportAtBlock(Report::CardWriteError, 0, error);
    }
    return std::nullopt;
}

TransferReport writeCard(WriteRun& run, WriteWindow& window) {
    if (auto refusal = run.open(AccessMode::Write)) return *refusal;
    if (ProbeWindow* probe = window.cardProbe()) {
        if (auto refusal = blankThenProbe(run.volume(), run.blockCount(), *probe)) return *refusal;
    }
    WrittenBlocks written;
    const auto writeFailure = run.takeImageBlocks([&](std::span<const Block> blocks, std::int32_t first) {
        const BlocksWritten put = run.volume().writeNextBlocks(blocks);
        written.add(blocks.first(put.blocks));
        if (put.stop.ok) return BlocksTaken{put.blocks, std::nullopt};
        const std::int64_t failed = first + static_cast<std::int64_t>(put.blocks);
        return BlocksTaken{put.blocks, reportAtBlock(Report::CardWriteError, failed, put.stop.errorNumber)};
    });
    if (writeFailure) return *writeFailure;
    written.finish();
    // The image's start is held back still: the card stays blank there.
    if (run.shortImageFails()) return reportOf(Report::ShortImageStartNotWritten);
    return checkThenWriteStart(run, written);
}

TransferReport verifyCard(WriteRun& run) {
    if (auto refusal = run.open(AccessMode::Read)) return *refusal;
    WrittenBlocks expected;
    const auto failure = run.takeImageBlocks([&](std::span<const Block> blocks, std::int32_t) {
        expected.add(blocks);
        return BlocksTaken{blocks.size(), std::nullopt};
    });
    if (failure) return *failure;
    expected.finish();
    run.readBackStarts(expected);
    if (auto difference = run.verify(expected, {0, expected.count()}, 0)) return *difference;
    if (run.shortImageFails()) return reportOf(Report::ShortImageComparedInPart);
    return run.done();
}

} // namespace

int progressPosition(std::int32_t block, std::int32_t blockCount) {
    if (blockCount <= 0) return 0;
    return static_cast<int>(std::int64_t{block} * 100 / blockCount);
}

TransferReport runCardWrite(WriteWindow& window, VolumeBackend& backend) {
    ImageFileSupply image;
    return runCardWriteFrom(window, backend, image);
}

TransferReport runCardWriteFrom(WriteWindow& window, VolumeBackend& backend, ImageSupply& image) {
    WriteRun run(window, backend, image, TransferPhase::Writing);
    const TransferReport outcome = writeCard(run, window);
    window.showOutcome(outcome);
    return outcome;
}

TransferReport runCardVerify(WriteWindow& window, VolumeBackend& backend) {
    ImageFileSupply image;
    return runCardVerifyFrom(window, backend, image);
}

TransferReport runCardVerifyFrom(WriteWindow& window, VolumeBackend& backend, ImageSupply& image) {
    WriteRun run(window, backend, image, TransferPhase::Reading);
    const TransferReport outcome = verifyCard(run);
    window.showOutcome(outcome);
    return outcome;
}

} // namespace card
