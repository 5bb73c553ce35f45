// The image writer: the header laid out as the format has it, the raw blocks
// behind it, and the ends it reports.

#include "core/image/ImageReader.h"
#include "core/image/ImageWriter.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace cardtest;
using Bytes = std::vector<std::uint8_t>;

// Each test gets its own temporary directory and three patterned blocks; writeRaw puts blocks into
// card.raw as the raw input the writer copies from.
class ImageWriterTest : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<card::Block> blocks = patternBlocks(3);

    void writeRaw(const std::vector<card::Block>& raw) { writeWholeFile(dir.file("card.raw"), bytesOfBlocks(raw)); }
};

TEST_F(ImageWriterTest, WritesTheHeaderThenTheRawBlocks) {
    writeRaw(blocks);
    card::FileStream raw = card::openStream(dir.file("card.raw"), "rb");
    card::FileStream image = card::openStream(dir.file("card.Kelpt"), "wb");
    ASSERT_TRUE(raw && image);
    card::ImageWriter writer(image.get());
    // The header goes out before any block; the count 3 is the one the expected bytes below
    // encode.
    EXPECT_TRUE(writer.writeHeader(3));
    EXPECT_EQ(writer.copyBlocksFrom(raw.get(), 3), card::CopyEnd::Complete);
    // The checked close makes buffered writes reach the file before it is read back, and a failed
    // close fails the test.
    ASSERT_TRUE(card::closeChecked(image));

    // 3, then 3 - 1234 = -1231, little-endian.
    Bytes expected{0x03, 0x00, 0x00, 0x00, 0x31, 0xFB, 0xFF, 0xFF};
    const Bytes rawBytes = bytesOfBlocks(blocks);
    expected.insert(expected.end(), rawBytes.begin(), rawBytes.end());
    // The image file is the eight header bytes followed directly by the raw bytes, with nothing
    // between or after them.
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), expected);

    // What the writer makes, the reader takes whole.
    card::Result<card::ImageReader> opened = card::ImageReader::open(dir.file("card.Kelpt"));
    ASSERT_TRUE(opened.ok());
    std::optional<card::ImageReader> reader(std::move(opened.value()));
    EXPECT_TRUE(reader->header().holds());
    card::Block block{};
    for (const card::Block& written : blocks) {
        EXPECT_EQ(reader->readBlock(block).status, card::ImageBlockRead::Status::Whole);
        EXPECT_EQ(block, written);
    }
}

// card.raw holds only 2 blocks while the header promises 3, so the copy runs out of input and
// reports InputEnded.
TEST_F(ImageWriterTest, ARawImageShorterThanTheCountEndsAsTheInputsEnd) {
    writeRaw(patternBlocks(2));
    card::FileStream raw = card::openStream(dir.file("card.raw"), "rb");
    card::FileStream image = card::openStream(dir.file("card.Kelpt"), "wb");
    ASSERT_TRUE(raw && image);
    card::ImageWriter writer(image.get());
    ASSERT_TRUE(writer.writeHeader(3));
    EXPECT_EQ(writer.copyBlocksFrom(raw.get(), 3), card::CopyEnd::InputEnded);
}

// A card's worth of blocks takes seconds to copy: the copy tells how far it is
// after each stretch of 64 MiB, and the bytes are those of one copy.
TEST_F(ImageWriterTest, ALongCopyTellsHowManyBlocksAreInAfterEachStretch) {
    // At 512 bytes a block, 2048 blocks make 1 MiB, so 64 * 2048 is one full 64 MiB stretch and
    // the 300 further blocks are a partial second one.
    constexpr std::int32_t kBlocks = 64 * 2048 + 300;
    std::vector<card::Block> many(kBlocks, patternBlock(7));
    // A last block unlike the rest makes a dropped, repeated or misplaced final block show in the
    // byte comparison.
    many.back() = patternBlock(8);
    writeRaw(many);
    card::FileStream raw = card::openStream(dir.file("card.raw"), "rb");
    card::FileStream image = card::openStream(dir.file("card.Kelpt"), "wb");
    ASSERT_TRUE(raw && image);
    card::ImageWriter writer(image.get());
    ASSERT_TRUE(writer.writeHeader(kBlocks));
    std::vector<std::int64_t> heard;
    EXPECT_EQ(writer.copyBlocksFrom(raw.get(), kBlocks, [&](std::int64_t blocks) { heard.push_back(blocks); }),
              card::CopyEnd::Complete);
    ASSERT_TRUE(card::closeChecked(image));

    // There is one report after the first stretch, at 131072 blocks, and one at the end with the
    // full count, although the last stretch is only 300 blocks.
    EXPECT_EQ(heard, (std::vector<std::int64_t>{64 * 2048, kBlocks}));
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), imageFileOf(many));
}

// The file is opened read-only, so the stream takes no bytes and writeHeader must return false.
TEST_F(ImageWriterTest, AFileThatTakesNoBytesFailsTheHeader) {
    writeWholeFile(dir.file("card.Kelpt"), {});
    card::FileStream readOnly = card::openStream(dir.file("card.Kelpt"), "rb");
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(card::ImageWriter(readOnly.get()).writeHeader(3));
}

} // namespace
