// The image writer: the header laid out as the format has it, the raw blocks
// behind it, and the ends it reports.

#include "FakeVolume.h"
#include "ImageReader.h"
#include "ImageWriter.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace cardtest;
using Bytes = std::vector<std::uint8_t>;

class ImageWriterTest : public ::testing::Test {
protected:
    TempDir dir;
    // Three pattern blocks; the first test writes them as the raw input and checks they come back
    // through the reader in order.
    std::vector<card::Block> blocks = patternBlocks(3);

    // Stores the blocks' bytes as card.raw, the input stream that copyBlocksFrom reads.
    void writeRaw(const std::vector<card::Block>& raw) { writeWholeFile(dir.file("card.raw"), bytesOfBlocks(raw)); }
};

TEST_F(ImageWriterTest, WritesTheHeaderThenTheRawBlocks) {
    writeRaw(blocks);
    card::FileStream raw = card::openStream(dir.file("card.raw"), "rb");
    card::FileStream image = card::openStream(dir.file("card.Kelpt"), "wb");
    ASSERT_TRUE(raw && image);
    card::ImageWriter writer(image.get());
    EXPECT_TRUE(writer.writeHeader(3));
    // The count matches the three blocks in card.raw, so the copy runs to its count and ends
    // Complete.
    EXPECT_EQ(writer.copyBlocksFrom(raw.get(), 3), card::CopyEnd::Complete);
    // Closed and checked before the file is read back, so every buffered byte is on disk.
    ASSERT_TRUE(card::closeChecked(image));

    // 3, then 3 - 1234 = -1231, little-endian.
    Bytes expected{0x03, 0x00, 0x00, 0x00, 0x31, 0xFB, 0xFF, 0xFF};
    // The raw blocks follow the 8-byte header unchanged.
    const Bytes rawBytes = bytesOfBlocks(blocks);
    expected.insert(expected.end(), rawBytes.begin(), rawBytes.end());
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), expected);

    // What the writer makes, the reader takes whole.
    std::optional<card::ImageReader> reader = card::ImageReader::open(dir.file("card.Kelpt"));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->header().holds());
    card::Block block{};
    for (const card::Block& written : blocks) {
        // Read in the order written, each block must come back Whole and equal to its original.
        EXPECT_EQ(reader->readBlock(block).status, card::ImageBlockRead::Status::Whole);
        EXPECT_EQ(block, written);
    }
}

TEST_F(ImageWriterTest, ARawImageShorterThanTheCountEndsAsTheInputsEnd) {
    // Only two blocks for a header announcing three, so the copy runs out of input first.
    writeRaw(patternBlocks(2));
    card::FileStream raw = card::openStream(dir.file("card.raw"), "rb");
    card::FileStream image = card::openStream(dir.file("card.Kelpt"), "wb");
    ASSERT_TRUE(raw && image);
    card::ImageWriter writer(image.get());
    ASSERT_TRUE(writer.writeHeader(3));
    EXPECT_EQ(writer.copyBlocksFrom(raw.get(), 3), card::CopyEnd::InputEnded);
}

TEST_F(ImageWriterTest, AFileThatTakesNoBytesFailsTheHeader) {
    writeWholeFile(dir.file("card.Kelpt"), {});
    // Opened "rb", the stream takes no writes, so writeHeader must report false.
    card::FileStream readOnly = card::openStream(dir.file("card.Kelpt"), "rb");
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(card::ImageWriter(readOnly.get()).writeHeader(3));
}

} // namespace
