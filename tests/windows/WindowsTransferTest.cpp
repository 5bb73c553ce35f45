// Both transfers end to end on Windows: the card's volume is an ordinary file
// read and written through the backend's own calls, and the image file has a
// name outside the ANSI code page.

#include "core/image/ImageCompression.h"
#include "core/image/ImageHeader.h"
#include "core/image/codecs/Compressor.h"
#include "core/transfer/CardDump.h"
#include "core/transfer/CardWrite.h"
#include "tests/support/DeviceTestsRequired.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"
#include "tests/windows/FileAttributes.h"
#include "tests/windows/FileBackedVolume.h"
#include "tests/windows/WideNames.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cardtest::ShownMessage;

// Gives each test its own temporary folder, an image path in it and five pattern blocks of card
// content. Members are built in declaration order, so dir must stay above image and
// staleTemporary, which are made from dir.path().
class FileCardTransfer : public testing::Test {
protected:
    cardtest::TempDir dir;
    fs::path image = dir.path() / fs::path(cardtest::kWideImageName);
    // The image's name with "_t" appended; the first test plants a file here beforehand and
    // expects the dump to leave nothing at this path.
    fs::path staleTemporary = dir.path() / fs::path(std::u8string(cardtest::kWideImageName) + u8"_t");
    std::vector<card::Block> blocks = cardtest::patternBlocks(5, 11);

    // Writes the bytes to a new file in the folder and wraps it as a volume the backend reads and
    // writes. It is marked removable because a transfer goes ahead only on removable media. The
    // volume is returned by value, so each call gives a fresh card file.
    cardtest::FileBackedVolume cardFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        cardtest::FileBackedVolume volume(dir.file(name));
        cardtest::writeWholeFile(volume.path, bytes);
        volume.mediaType = card::kMediaTypeRemovable;
        return volume;
    }
};

// A round trip: dump the five-block source into the image, then write that image onto a target one
// block larger.
TEST_F(FileCardTransfer, DumpThenWriteBackCopiesTheCard) {
    cardtest::FileBackedVolume source = cardFile("source.bin", cardtest::bytesOfBlocks(blocks));
    // Both paths are filled with junk first. The dump must replace the old image whole and remove
    // the leftover temporary file.
    cardtest::writeWholeFile(staleTemporary, {9, 9, 9});
    cardtest::writeWholeFile(image, {8, 8});

    cardtest::RecordingDumpWindow dump;
    // The recording window's dialog answers with this path, given in UTF-8 because the image name
    // is outside the ANSI code page.
    dump.dialogAnswer = cardtest::utf8Path(image);
    card::runCardDump(dump.form, source);
    EXPECT_EQ(dump.messages, (std::vector<ShownMessage>{{"done", "image"}}));
    EXPECT_EQ(cardtest::readWholeFile(image), cardtest::imageFileOf(blocks));
    EXPECT_FALSE(fs::exists(staleTemporary));

    // Six zeroed blocks against a five-block image, so the write must leave the last block alone.
    cardtest::FileBackedVolume target = cardFile("target.bin", std::vector<std::uint8_t>(6 * card::kBlockSize, 0));
    cardtest::RecordingWriteWindow write;
    write.dialogAnswer = cardtest::utf8Path(image);
    card::runCardWrite(write.form, target);
    EXPECT_EQ(write.messages, (std::vector<ShownMessage>{{"done", "Quillon"}}));
    std::vector<std::uint8_t> expected = cardtest::bytesOfBlocks(blocks);
    // Five blocks of content padded with zeros to six blocks, e.g. 5 * kBlockSize content bytes
    // followed by kBlockSize zeros.
    expected.resize(6 * card::kBlockSize, 0);
    EXPECT_EQ(cardtest::readWholeFile(target.path), expected);
    // Both runs must have closed their handles to the card files, even the source's after the
    // dump.
    EXPECT_TRUE(cardtest::nothingHoldsOpen(source.path));
    EXPECT_TRUE(cardtest::nothingHoldsOpen(target.path));
}

#if CARDTEST_PACKED_IMAGES
// A packed dump goes back onto the card as the plain image does, through the
// backend's own calls.
TEST_F(FileCardTransfer, PackedDumpThenWriteBackCopiesTheCard) {
    // Stops at once if no Zstd compressor can be made, rather than failing every packing below.
    ASSERT_TRUE(card::makeCompressor(card::Compression::Zstd, std::nullopt));
    for (const card::Compression packing : {card::Compression::Zstd, card::Compression::Xz, card::Compression::Gzip}) {
        // Names the packing in any failure within this round of the loop.
        SCOPED_TRACE(card::compressionName(packing));
        cardtest::FileBackedVolume source = cardFile("source.bin", cardtest::bytesOfBlocks(blocks));
        cardtest::RecordingDumpWindow dump;
        dump.dialogAnswer = cardtest::utf8Path(image);
        // The third argument asks for a packed image. The write below is given no packing and must
        // tell it from the image itself.
        card::runCardDump(dump.form, source, {packing, std::nullopt});
        EXPECT_EQ(dump.messages, (std::vector<ShownMessage>{{"done", "image"}}));
        // compressionOf reads the packing back from the image's own bytes.
        EXPECT_EQ(card::compressionOf(cardtest::readWholeFile(image)), packing);
        EXPECT_FALSE(fs::exists(staleTemporary));

        // This target is exactly five blocks, so after the write the whole file must equal the
        // source.
        cardtest::FileBackedVolume target = cardFile("target.bin", std::vector<std::uint8_t>(5 * card::kBlockSize, 0));
        cardtest::RecordingWriteWindow write;
        write.dialogAnswer = cardtest::utf8Path(image);
        card::runCardWrite(write.form, target);
        EXPECT_EQ(write.messages, (std::vector<ShownMessage>{{"done", "Quillon"}}));
        EXPECT_EQ(cardtest::readWholeFile(target.path), cardtest::bytesOfBlocks(blocks));
        EXPECT_TRUE(cardtest::nothingHoldsOpen(source.path));
        EXPECT_TRUE(cardtest::nothingHoldsOpen(target.path));
    }
}
#endif

// The image and its .sha256 are built hidden, out of sight; once whole they
// must show in Explorer and the open dialog, which hide hidden files.
TEST_F(FileCardTransfer, DumpedImageAndChecksumShow) {
    if (!cardtest::folderKeepsHiddenMark(dir.path())) {
        const char* reason = "the temporary folder keeps no hidden mark (no extended attributes under Wine)";
        // Where device tests are required, a folder that cannot mark files hidden fails the run
        // instead of skipping silently.
        if (cardtest::deviceTestsRequired()) FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    cardtest::FileBackedVolume source = cardFile("source.bin", cardtest::bytesOfBlocks(blocks));
    cardtest::RecordingDumpWindow dump;
    dump.dialogAnswer = cardtest::utf8Path(image);
    // Default packing, and a checksum file beside the image.
    card::runCardDump(dump.form, source, {}, card::DumpChecksum::Sha256File);
    ASSERT_EQ(dump.messages, (std::vector<ShownMessage>{{"done", "image"}}));
    // concat appends ".sha256" to the full name and keeps the image's own extension.
    // fs::path(image) makes a copy, so the fixture's image path is not changed.
    const fs::path checksum = fs::path(image).concat(u8".sha256");
    ASSERT_TRUE(fs::exists(checksum));
    EXPECT_FALSE(cardtest::isHiddenFile(image));
    EXPECT_FALSE(cardtest::isHiddenFile(checksum));
}

TEST_F(FileCardTransfer, WriteErrorNumberIsTheSystemOne) {
    cardtest::writeWholeFile(image, cardtest::imageFileOf(blocks));
    cardtest::FileBackedVolume target = cardFile("target.bin", std::vector<std::uint8_t>(6 * card::kBlockSize, 0));
    // The card file is opened for reading only, so the system refuses the write.
    target.openAs = card::AccessMode::Read;

    cardtest::RecordingWriteWindow write;
    write.dialogAnswer = cardtest::utf8Path(image);
    card::runCardWrite(write.form, target);
    // The number in the message is the one the system returned for the refused write, not one of
    // the program's own.
    EXPECT_EQ(write.messages,
              (std::vector<ShownMessage>{{"error 5 writing to MMC card.", "MMC ERROR"}}));
    // The failed write must still close its handle.
    EXPECT_TRUE(cardtest::nothingHoldsOpen(target.path));
}

TEST_F(FileCardTransfer, ReadErrorNumberIsTheSystemOne) {
    cardtest::FileBackedVolume source = cardFile("source.bin", cardtest::bytesOfBlocks(blocks));
    // The volume is made without read access, so the very first read is refused.
    source.withoutReadAccess = true;

    cardtest::RecordingDumpWindow dump;
    dump.dialogAnswer = cardtest::utf8Path(image);
    card::runCardDump(dump.form, source);
    // The failure is reported at block 0, with the system's number.
    EXPECT_EQ(dump.messages,
              (std::vector<ShownMessage>{{"error 5 reading MMC card at block 0", "MMC ERROR"}}));
    EXPECT_TRUE(cardtest::nothingHoldsOpen(source.path));
}

} // namespace
