// Images packed by zstd, xz and gzip themselves, read through the image
// reader as the transfers read them: known by their first bytes whatever
// their names, the same blocks as the plain image, concatenated frames as one
// image, damage and a stream cut short as read errors at their block, and
// the way back to a block by decoding again.

#include "FakeVolume.h"
#include "ImageReader.h"
#include "ReportMessages.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
using card::Block;
using card::Compression;
using card::ImageBlockRead;
using card::ImageReader;
using Bytes = std::vector<std::uint8_t>;

// Pairs a shell command that packs standard input onto standard output with the compression the
// reader is expected to find in its output.
struct Packer {
    const char* tool; // packs standard input to standard output
    Compression compression;
};
// Lets googletest name a failing parameter by its command instead of dumping the struct's bytes.
void PrintTo(const Packer& packer, std::ostream* out) { *out << packer.tool; }

// More than one of the decoder's 1 MiB pieces.
constexpr std::int32_t kBlocks = 2500;

// Builds the eight header bytes: `blocks`, then `blocks - 1234`, each as four bytes lowest first;
// for 2500 blocks that is C4 09 00 00, then F2 04 00 00, since 2500 - 1234 = 1266.
Bytes headerOf(std::int32_t blocks) {
    Bytes header(8);
    const std::int32_t check = blocks - 1234;
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(blocks) >> (8 * i));
        header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(check) >> (8 * i));
    }
    return header;
}

// Takes the first part by value, so the caller's bytes stay untouched and the joined copy is
// returned.
Bytes concat(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// Each test gets its own temporary folder; `blocks` is the expected content that every decoded
// block is compared with.
class CompressedImageTest : public ::testing::TestWithParam<Packer> {
protected:
    TempDir dir;
    const std::vector<Block> blocks = patternBlocks(kBlocks, 7);

    // `bytes` as the tool packs them.
    Bytes packed(const Bytes& bytes) {
        const std::string plain = dir.file("plain");
        const std::string packedFile = dir.file("packed");
        writeWholeFile(plain, bytes);
        // A tool that is missing or fails gives a nonzero status and throws, so the test stops
        // instead of reading an absent packed file or one left by an earlier call.
        const std::string command = std::string(GetParam().tool) + " < '" + plain + "' > '" + packedFile + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
        return readWholeFile(packedFile);
    }
    Bytes plainImage() { return concat(headerOf(kBlocks), bytesOfBlocks(blocks)); }

    // The reader over `bytes` in a file whose name says nothing of its packing.
    ImageReader readerOf(const Bytes& bytes) {
        writeWholeFile(dir.file("card.img"), bytes);
        // An image that does not open throws rather than returning, so callers can use the reader
        // without checking.
        std::optional<ImageReader> reader = ImageReader::open(dir.file("card.img"));
        if (!reader) throw std::runtime_error("the image file does not open");
        return std::move(*reader);
    }

    // Reads blocks 0 on until one is not whole; the first not whole and its status.
    std::pair<std::int32_t, ImageBlockRead> readWholeBlocks(ImageReader& reader) {
        Block block;
        for (std::int32_t b = 0;; ++b) {
            const ImageBlockRead read = reader.readBlock(block);
            // Here b counts the whole blocks read before this one, so for a complete image it
            // equals kBlocks.
            if (read.status != ImageBlockRead::Status::Whole) return {b, read};
            // The bound is checked first, so a reader that gives more blocks than the image has is
            // reported instead of indexing past `blocks`.
            if (b >= kBlocks || block != blocks[static_cast<std::size_t>(b)]) {
                ADD_FAILURE() << "block " << b << " is not the image's";
                return {b, read};
            }
        }
    }
};

TEST_P(CompressedImageTest, GivesThePlainImagesHeaderAndBlocks) {
    ImageReader reader = readerOf(packed(plainImage()));
    EXPECT_EQ(reader.compression(), GetParam().compression);
    ASSERT_TRUE(reader.header().holds());
    // The count is read back, after decoding, from the first four bytes that headerOf wrote.
    EXPECT_EQ(reader.header().header.iLastBlock, kBlocks);
    const auto [end, read] = readWholeBlocks(reader);
    EXPECT_EQ(end, kBlocks);
    EXPECT_EQ(read.status, ImageBlockRead::Status::Short) << "the stream's end is the image's end";
}

TEST_P(CompressedImageTest, ConcatenatedFramesAreOneImage) {
    const Bytes image = plainImage();
    // The two parts are packed separately, so the block holding the split must be put together
    // from the end of one frame and the start of the next.
    const auto middle = static_cast<std::ptrdiff_t>(image.size() / 3); // inside a block
    const Bytes first = packed(Bytes(image.begin(), image.begin() + middle));
    const Bytes second = packed(Bytes(image.begin() + middle, image.end()));
    ImageReader reader = readerOf(concat(first, second));
    ASSERT_TRUE(reader.header().holds());
    EXPECT_EQ(readWholeBlocks(reader).first, kBlocks);
}

TEST_P(CompressedImageTest, DamageIsAReadErrorAtTheBlockWhereItBegins) {
    // The header and 100 whole blocks packed, then bytes no decoder takes.
    const Bytes sound = packed(concat(headerOf(kBlocks), bytesOfBlocks({blocks.begin(), blocks.begin() + 100})));
    // The 64 bytes follow a complete frame, so the decoder fails only after it has given the 100
    // blocks before them.
    ImageReader reader = readerOf(concat(sound, Bytes(64, 0xA5)));
    ASSERT_TRUE(reader.header().holds());
    const auto [end, read] = readWholeBlocks(reader);
    EXPECT_EQ(end, 100);
    EXPECT_EQ(read.status, ImageBlockRead::Status::Error);
    EXPECT_EQ(read.errorNumber, EIO);
    Block after;
    EXPECT_EQ(reader.readBlock(after).status, ImageBlockRead::Status::Error) << "and it stays an error";
}

TEST_P(CompressedImageTest, AStreamCutShortIsAReadErrorNotAShortImage) {
    const Bytes whole = packed(plainImage());
    // Dropping the last 40 packed bytes cuts off the stream's end; how many blocks still decode
    // depends on the tool, so only an upper bound on the count is checked.
    ImageReader reader = readerOf(Bytes(whole.begin(), whole.end() - 40));
    ASSERT_TRUE(reader.header().holds());
    const auto [end, read] = readWholeBlocks(reader);
    EXPECT_LE(end, kBlocks);
    EXPECT_EQ(read.status, ImageBlockRead::Status::Error);
    EXPECT_EQ(read.errorNumber, EIO);
}

TEST_P(CompressedImageTest, HeaderIsJudgedFromTheDecompressedBytes) {
    struct Row {
        Bytes plain;
        const char* refusal;
    };
    const std::vector<Row> rows{
        {{0x76, 0x0D, 0x00, 0x00, 0xA5, 0x08, 0x00, 0x00}, "image header failed (iCheck & iLastBlock)"},
        {{0xD2, 0x04, 0x00, 0x00, 0x00, 0x00}, "image header failed (iCheck)"},
        {{}, "image header failed (iLastBlock)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refusal);
        // Each row's bytes are packed first, so the refusal must come from what the decoder gives,
        // not from the packed bytes.
        const ImageReader reader = readerOf(packed(row.plain));
        const std::optional<card::Report> refusal = reader.header().refusal();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(card::messageOf(card::reportOf(*refusal)).text, row.refusal);
    }
}

TEST_P(CompressedImageTest, GoesBackToABlockByDecodingAgain) {
    ImageReader reader = readerOf(packed(plainImage()));
    Block block;
    // Reading 2200 blocks first puts the reader past 2100 and 5, so those targets go backwards and
    // kBlocks - 1 goes forward.
    for (int b = 0; b < 2200; ++b) reader.readBlock(block);
    for (const std::int64_t target : {std::int64_t{2100}, std::int64_t{5}, std::int64_t{kBlocks - 1}}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(reader.goToBlock(target));
        ASSERT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Whole);
        EXPECT_EQ(block, blocks[static_cast<std::size_t>(target)]);
    }
    EXPECT_FALSE(reader.goToBlock(kBlocks + 1)) << "beyond the image's end";
}

// Each instance is named by compressionName of its format; the three tools must be on the path for
// std::system to run them.
INSTANTIATE_TEST_SUITE_P(Tools, CompressedImageTest,
                         ::testing::Values(Packer{"zstd -q -c", Compression::Zstd}, Packer{"xz -c", Compression::Xz},
                                           Packer{"gzip -c", Compression::Gzip}),
                         [](const auto& info) { return std::string(card::compressionName(info.param.compression)); });

// Rows give each format's first bytes with the expected result; the same prefixes cut short or
// with one byte changed, and bytes of none of these formats, must all come out as None.
TEST(CompressedImageMagic, OnlyTheFormatsFirstBytesCount) {
    struct Row {
        Bytes first;
        Compression compression;
    };
    const std::vector<Row> rows{
        {{0x28, 0xB5, 0x2F, 0xFD, 0x00}, Compression::Zstd},
        {{0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}, Compression::Xz},
        {{0x1F, 0x8B}, Compression::Gzip},
        {{0x28, 0xB5, 0x2F}, Compression::None},
        {{0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x01}, Compression::None},
        {{0x1F}, Compression::None},
        {{0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00}, Compression::None},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(card::compressionOf(row.first), row.compression) << card::compressionName(row.compression);
    }
}

} // namespace
