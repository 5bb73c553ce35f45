#include "CardWrite.h"

#include "CardReadBack.h"
#include "CardVolume.h"
#include "ImageHeader.h"
#include "ImageJudgement.h"
#include "ImageReader.h"
#include "TextFormat.h"
#include "TransferTexts.h"
#include "WrittenBlocks.h"

#include <optional>
#include <utility>

namespace card {
namespace {


std::string cardWriteErrorText(long errorNumber) {
    return formatText("error %ld writing to MMC card.", errorNumber);
}

// The header as the reader judged it; nothing after a reported refusal.
std::optional<ImageHeader> checkedHeader(WriteWindow& window, const ImageReader& image) {
    if (const char* refusal = image.header().refusal()) {
        window.showMessage(refusal, kCaptionError);
        return std::nullopt;
    }
    return image.header().header;
}

// Writing an image the card cannot hold would destroy the card's contents
// and still fail at its end. A card of unknown size is written all the same.
bool cardHoldsImage(CardVolume& volume, std::int32_t blockCount) {
    const std::optional<std::uint64_t> cardBlocks = volume.sizeInBlocks();
    return !cardBlocks || blockCount <= 0 || static_cast<std::uint64_t>(blockCount) <= *cardBlocks;
}

// An image whose header passed its checks, opened and read up to its blocks.
struct CheckedImage {
    ImageReader reader;
    ImageHeader header;
};

// The image file chosen in the open dialog, its header checked and its size
// shown in the status label, and checked to fit on the card; nothing after a
// reported failure.
std::optional<CheckedImage> openCheckedImage(WriteWindow& window, CardVolume& volume) {
    if (window.confirmedImagePath().empty() && !window.showOpenDialog()) {
        window.showMessage(kTextNoImageFile, kCaptionError);
        return std::nullopt;
    }
    std::optional<ImageReader> image = ImageReader::open(window.confirmedImagePath());
    if (!image) {
        window.showMessage(kTextImageDoesNotOpen, kCaptionError);
        return std::nullopt;
    }
    window.repaintNow();
    window.setProgress(0);

    const std::optional<ImageHeader> header = checkedHeader(window, *image);
    if (!header) return std::nullopt;
    window.setStatusText(imageSizeText(header->iLastBlock));
    window.repaintNow();
    if (!cardHoldsImage(volume, header->iLastBlock)) {
        window.showMessage(kTextImageLargerThanCard, kCaptionError);
        return std::nullopt;
    }
    return CheckedImage{std::move(*image), *header};
}

// The image's blocks in turn, as they go onto the card: a block cut short by
// the file's end is filled with zeros, after the warning, and is the last.
// `take(block, b)` returns false after a failure it reported. True when
// every block was taken (a short image file being only a warning); false
// after a reported image read error or a failure of `take`.
template <typename Take>
bool takeImageBlocks(WriteWindow& window, ImageReader& image, std::int32_t blockCount, Take take) {
    Block buffer{};
    for (std::int32_t b = 0; b < blockCount; ++b) {
        const ImageBlockRead read = image.readBlock(buffer);
        // A file that cannot be read is no short file: going on would call a
        // half-written card done.
        if (read.status == ImageBlockRead::Status::Error) {
            window.showMessage(formatText("error %ld reading image file at block %d", read.errorNumber, b),
                               kCaptionError);
            return false;
        }
        const bool imageEnded = read.status == ImageBlockRead::Status::Short;
        if (imageEnded) {
            window.showMessage(formatText("unexpected shortness of image file at block %d , good luck", b),
                               kCaptionSurprised);
            b = blockCount; // the bar takes this block as the last one
        }
        if (!take(std::as_const(buffer), b)) return false;
        // Leave here rather than count on: b already equals the count, and one
        // more would overflow for the largest count.
        if (imageEnded) break;
    }
    return true;
}

// The block loop. `written` keeps what went to the card.
bool writeBlocks(WriteWindow& window, ImageReader& image, CardVolume& volume, std::int32_t blockCount,
                 WrittenBlocks& written) {
    std::optional<std::int32_t> barHundred;
    return takeImageBlocks(window, image, blockCount, [&](const Block& block, std::int32_t b) {
        const BlockWrite put = volume.writeNextBlock(block);
        if (!put.ok) {
            window.showMessage(cardWriteErrorText(put.errorNumber), kCaptionMmcError);
            return false;
        }
        written.add(block);
        if (barHundred != b / kBlocksPerBarStep) {
            window.setProgress(progressPosition(b, blockCount));
            barHundred = b / kBlocksPerBarStep;
            window.setProgressVisible(true);
        }
        return true;
    });
}

// Only the blocks that were written are read back: an image smaller than the
// card leaves the rest of the card as it was.
bool verifyWrittenBlocks(WriteWindow& window, CardVolume& volume, const WrittenBlocks& written, ImageReader& image,
                         std::int32_t blockCount) {
    if (written.count() == 0) return true;
    window.setStatusText(imageSizeText(blockCount) + kVerifyingSuffix);
    window.repaintNow();
    const bool same = cardHoldsWrittenBlocks(window, volume, written, image, blockCount);
    window.setProgressVisible(false);
    window.setStatusText(imageSizeText(blockCount));
    window.repaintNow();
    return same;
}

} // namespace

int progressPosition(std::int32_t block, std::int32_t blockCount) {
    if (blockCount <= 0) return 0;
    return static_cast<int>(std::int64_t{block} * 100 / blockCount);
}

void runCardWrite(WriteWindow& window, VolumeBackend& backend) {
    std::optional<CardVolume> volume = CardVolume::openAndCheck(backend, window.driveText(), AccessMode::Write, window);
    if (!volume) return;
    // On a failure F, then the volume, close as the scope ends.
    std::optional<CheckedImage> image = openCheckedImage(window, *volume);
    if (!image) return;
    const std::int32_t blockCount = image->header.iLastBlock;

    WrittenBlocks written;
    const bool allWritten = writeBlocks(window, image->reader, *volume, blockCount, written);
    window.setProgressVisible(false);
    if (!allWritten) return;
    written.finish();

    // Until the card has them, the blocks may sit in the system's cache, and a
    // card pulled after "done" would be corrupt.
    if (const long flushError = volume->flushToCard(); flushError != 0) {
        window.showMessage(cardWriteErrorText(flushError), kCaptionMmcError);
        return;
    }
    if (!verifyWrittenBlocks(window, *volume, written, image->reader, blockCount)) return;
    image.reset();
    volume->close();
    window.showMessage(kTextDone, kCaptionQuillon);
}

void runCardVerify(WriteWindow& window, VolumeBackend& backend) {
    std::optional<CardVolume> volume = CardVolume::openAndCheck(backend, window.driveText(), AccessMode::Read, window);
    if (!volume) return;
    std::optional<CheckedImage> image = openCheckedImage(window, *volume);
    if (!image) return;
    const std::int32_t blockCount = image->header.iLastBlock;

    WrittenBlocks expected;
    const bool allTaken = takeImageBlocks(window, image->reader, blockCount, [&](const Block& block, std::int32_t) {
        expected.add(block);
        return true;
    });
    if (!allTaken) return;
    expected.finish();
    if (!verifyWrittenBlocks(window, *volume, expected, image->reader, blockCount)) return;
    image.reset();
    volume->close();
    window.showMessage(kTextDone, kCaptionQuillon);
}

} // namespace card
