#include "CardDump.h"

#include "CardVolume.h"
#include "FileSystem.h"
#include "ImageHeader.h"
#include "ImageWriter.h"
#include "PendingFile.h"
#include "TextFormat.h"
#include "TransferTexts.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace card {
namespace {

constexpr const char* kTextWriteError = "write error";
constexpr const char* kTextRenameFailed = "rename failed";
constexpr const char* kTextTmpDoesNotOpen = "image file tmp does not open";
constexpr const char* kTextPrimaryDoesNotOpen = "primary image file does not open";
constexpr const char* kTextErrorWriting1 = "error writing 1";
constexpr const char* kTextUnexpectedEnd = "unexpected end of input";
constexpr const char* kTextCardTooLarge = "MMC card too large for an image file";

bool writeAll(std::FILE* stream, const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, stream) == size;
}

// "%d blocks read", shown after every block: built in one reused string, as
// formatting it anew for each of a card's millions of blocks took a tenth of
// the dump's time.
class BlockCountText {
public:
    const std::string& of(std::int32_t count) {
        std::array<char, 16> digits{};
        char* end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
        text_.assign(digits.data(), end);
        text_ += " blocks read";
        return text_;
    }

private:
    std::string text_;
};

// Pass one: every block of the volume, headerless, into the image file. Returns
// the block count, or nothing after a reported failure; the caller has closed
// nothing yet.
class RawPass {
public:
    RawPass(DumpWindow& window, CardVolume& volume, FileStream& rawFile)
        : window_(window), volume_(volume), rawFile_(rawFile) {}

    std::optional<std::int32_t> run() {
        Block buffer{};
        std::int32_t count = 0;
        for (;;) {
            const BlockRead read = volume_.readNextBlock(buffer);
            if (read.status == BlockRead::Status::EndOfVolume) return count;
            if (read.status == BlockRead::Status::Error) {
                window_.showMessage(formatText(kFormatCardReadError, read.errorNumber, count), kCaptionMmcError);
                return std::nullopt;
            }
            if (count == std::numeric_limits<std::int32_t>::max()) {
                // The header cannot announce another block (a card of 1 TiB).
                window_.showMessage(kTextCardTooLarge, kCaptionError);
                return std::nullopt;
            }
            if (!writeAll(rawFile_.get(), buffer.data(), buffer.size())) {
                window_.showMessage(kTextWriteError, kCaptionError);
                return std::nullopt;
            }
            ++count;
            window_.setStatusText(countText_.of(count));
            window_.repaintNow();
        }
    }

private:
    DumpWindow& window_;
    CardVolume& volume_;
    FileStream& rawFile_;
    BlockCountText countText_;
};

// Pass two: the image built as header plus the blocks of the raw dump, read
// from the first pass's own open file, whatever has its names meanwhile:
// true when every byte reached the image file on disk.
bool writeImage(DumpWindow& window, std::FILE* rawDump, PendingFile& image, std::int32_t blockCount) {
    if (std::fseek(rawDump, 0, SEEK_SET) != 0) {
        window.showMessage(kTextPrimaryDoesNotOpen, kCaptionError);
        return false;
    }
    ImageWriter writer(image.stream());
    if (!writer.writeHeader(blockCount)) {
        window.showMessage(kTextErrorWriting1, kCaptionError);
        return false;
    }
    switch (writer.copyBlocksFrom(rawDump, blockCount)) {
    case CopyEnd::Complete: break;
    case CopyEnd::InputEnded: window.showMessage(kTextUnexpectedEnd, kCaptionError); return false;
    case CopyEnd::OutputFailed: window.showMessage(kTextWriteError, kCaptionError); return false;
    }
    if (!image.makeDurable()) {
        window.showMessage(kTextWriteError, kCaptionError);
        return false;
    }
    return true;
}

// Known before any file is made or any block read, rather than after a
// terabyte; a card of unknown size meets the same limit while it is read.
bool headerCanCountBlocksOf(CardVolume& volume) {
    const std::optional<std::uint64_t> blocks = volume.sizeInBlocks();
    return !blocks || *blocks <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

} // namespace

std::string temporaryImagePath(const std::string& imagePath) { return imagePath + "_t"; }

void runCardDump(DumpWindow& window, VolumeBackend& backend) {
    std::optional<CardVolume> volume = CardVolume::openAndCheck(backend, window.driveText(), AccessMode::Read, window);
    if (!volume) return;
    if (!headerCanCountBlocksOf(*volume)) {
        window.showMessage(kTextCardTooLarge, kCaptionError);
        return;
    }

    if (!window.showSaveDialog()) {
        window.showMessage(kTextNoImageFile, kCaptionError);
        return;
    }
    const std::string imagePath = window.confirmedImagePath();
    // Read back in the second pass through this same open file: the name may
    // lead elsewhere by then.
    FileStream rawFile = openStream(imagePath, "w+b");
    if (!rawFile) {
        window.showMessage(kTextImageDoesNotOpen, kCaptionError);
        return;
    }

    const std::optional<std::int32_t> blockCount = RawPass(window, *volume, rawFile).run();
    if (!blockCount) return; // reported; the blocks read so far stay in the file
    // Not forced to disk: the raw dump only has to outlive this run, and the
    // final image is forced to disk before the raw dump is deleted.
    if (std::fflush(rawFile.get()) != 0) {
        window.showMessage(kTextWriteError, kCaptionError);
        return;
    }
    volume->close();

    const std::string tempPath = temporaryImagePath(imagePath);
    if (isExistingFile(tempPath)) deleteFile(tempPath);
    if (!renameWithoutReplacing(imagePath, tempPath)) {
        window.showMessage(kTextRenameFailed, kCaptionError);
        return;
    }
    // Built out of sight and named only when whole: an image under the name
    // whose header checks out is never missing blocks, whenever the run ends.
    // Until then the raw dump stays under the temporary name, this run's
    // only copy.
    std::optional<PendingFile> image = PendingFile::createFor(imagePath);
    if (!image) {
        window.showMessage(kTextTmpDoesNotOpen, kCaptionError);
        return;
    }
    if (!writeImage(window, rawFile.get(), *image, *blockCount)) return;
    // Only where nothing has the name: whatever another user put there since
    // the rename stays, and the image is not written through it.
    if (!image->putUnderName(PendingFile::Naming::WithoutReplacing)) {
        window.showMessage(kTextRenameFailed, kCaptionError);
        return;
    }

    rawFile.reset();
    deleteFile(tempPath);
    window.showMessage(kTextDone, kCaptionImage);
    window.setStatusText("");
}

} // namespace card
