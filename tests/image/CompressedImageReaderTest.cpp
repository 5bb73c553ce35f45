// Images packed by zstd, xz and gzip themselves, read through the image
// reader as the transfers read them: known by their first bytes whatever
// their names, the same blocks as the plain image, concatenated frames as one
// image, damage and a stream cut short as read errors at their block, and
// the way back to a block by decoding again.

#include "core/image/ImageReader.h"
#include "core/image/ReadBytesDigest.h"
#include "core/messages/ReportMessages.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/PackedBytes.h"
#include "tests/support/TempDir.h"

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

struct Packer {
    const char* tool; // packs standard input to standard output
    Compression compression;
    const char* tester; // tests the file named behind it, as the format's own tool does
    std::size_t trailerBytes; // the check at the stream's end (xz: with its index and footer)
};
void PrintTo(const Packer& packer, std::ostream* out) { *out << packer.tool; }

// More than one of the decoder's 1 MiB pieces.
constexpr std::int32_t kBlocks = 2500;

Bytes headerOf(std::int32_t blocks) {
    Bytes header(8);
    const std::int32_t check = blocks - 1234;
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(blocks) >> (8 * i));
        header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(check) >> (8 * i));
    }
    return header;
}

Bytes concat(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

class CompressedImageTest : public ::testing::TestWithParam<Packer> {
protected:
    TempDir dir;
    const std::vector<Block> blocks = patternBlocks(kBlocks, 7);

    // `bytes` as the tool packs them.
    Bytes packed(const Bytes& bytes) {
        const std::string plain = dir.file("plain");
        const std::string packedFile = dir.file("packed");
        writeWholeFile(plain, bytes);
        const std::string command = std::string(GetParam().tool) + " < '" + plain + "' > '" + packedFile + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
        return readWholeFile(packedFile);
    }
    Bytes plainImage() { return concat(headerOf(kBlocks), bytesOfBlocks(blocks)); }

    // The reader over `bytes` in a file whose name says nothing of its packing.
    ImageReader readerOf(const Bytes& bytes) {
        writeWholeFile(dir.file("card.img"), bytes);
        card::Result<ImageReader> reader = ImageReader::open(dir.file("card.img"));
        if (!reader.ok()) throw std::runtime_error("the image file does not open");
        return std::move(reader.value());
    }

    // Whether the format's own tool takes `bytes` as a whole stream.
    bool toolTakes(const Bytes& bytes) {
        writeWholeFile(dir.file("tested"), bytes);
        const std::string command = std::string(GetParam().tester) + " '" + dir.file("tested") + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    // Reads the image as a transfer does: the announced blocks, then on to
    // the stream's end. Nothing when it is whole; else the block where the
    // damage showed.
    std::optional<std::int64_t> blockWhereDamageShows(ImageReader& reader) {
        Block block;
        const std::int32_t announced = reader.header().header.iLastBlock;
        for (std::int32_t b = 0; b < announced; ++b) {
            const ImageBlockRead read = reader.readBlock(block);
            if (read.status == ImageBlockRead::Status::Error) return b;
            if (read.status == ImageBlockRead::Status::Short) {
                ADD_FAILURE() << "the image ends at block " << b << " without a read error";
                return std::nullopt;
            }
        }
        const card::ImageEnd end = reader.readToEnd();
        if (end.whole()) return std::nullopt;
        EXPECT_EQ(end.errorNumber, EIO);
        return announced;
    }

    // Reads blocks 0 on until one is not whole; the first not whole and its status.
    std::pair<std::int32_t, ImageBlockRead> readWholeBlocks(ImageReader& reader) {
        Block block;
        for (std::int32_t b = 0;; ++b) {
            const ImageBlockRead read = reader.readBlock(block);
            if (read.status != ImageBlockRead::Status::Whole) return {b, read};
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
    EXPECT_EQ(reader.header().header.iLastBlock, kBlocks);
    const auto [end, read] = readWholeBlocks(reader);
    EXPECT_EQ(end, kBlocks);
    EXPECT_EQ(read.status, ImageBlockRead::Status::Short) << "the stream's end is the image's end";
}

TEST_P(CompressedImageTest, ConcatenatedFramesAreOneImage) {
    const Bytes image = plainImage();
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
    ImageReader reader = readerOf(concat(sound, Bytes(64, 0xA5)));
    ASSERT_TRUE(reader.header().holds());
    EXPECT_EQ(blockWhereDamageShows(reader), 100);
    Block after;
    EXPECT_EQ(reader.readBlock(after).status, ImageBlockRead::Status::Error) << "and it stays an error";
}

// Damage inside the stream, and a stream whose end was cut off, read as the
// transfers read them: the announced blocks may all come out, but the
// stream's own check after them fails, and the image is not whole.
TEST_P(CompressedImageTest, DamagedOrCutStreamsAreNeverWhole) {
    const Bytes whole = packed(plainImage());
    ASSERT_TRUE(toolTakes(whole));
    struct Row {
        const char* name;
        Bytes bytes;
        // Where the damage must show: after the last block, for damage that
        // lies after every block's bytes; none where the format decides.
        std::optional<std::int64_t> block;
    };
    Bytes flipped = whole;
    flipped[flipped.size() / 2] ^= 0x10;
    const std::size_t trailer = GetParam().trailerBytes;
    const std::vector<Row> rows{
        {"a byte flipped in the middle", flipped, std::nullopt},
        {"the trailer cut off", Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(trailer)), kBlocks},
        {"the last byte cut off", Bytes(whole.begin(), whole.end() - 1), kBlocks},
        {"bytes no decoder takes behind it", concat(whole, Bytes(16, 0xA5)), kBlocks},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(toolTakes(row.bytes)) << "the tool takes it: no damage to find";
        ImageReader reader = readerOf(row.bytes);
        ASSERT_TRUE(reader.header().holds());
        const std::optional<std::int64_t> damage = blockWhereDamageShows(reader);
        ASSERT_TRUE(damage) << "read whole";
        if (row.block) {
            EXPECT_EQ(*damage, *row.block) << "every block came out whole before the end";
        }
    }
}

// What a packed image holds beyond its announced blocks is told, as a plain
// file's tail is, and does not make the image damaged.
TEST_P(CompressedImageTest, BytesBeyondTheBlocksAreCountedNotDamage) {
    const Bytes beyond(1000, 0x5A);
    ImageReader reader = readerOf(concat(packed(plainImage()), packed(beyond)));
    ASSERT_TRUE(reader.header().holds());
    EXPECT_EQ(blockWhereDamageShows(reader), std::nullopt);
    ImageReader again = readerOf(concat(packed(plainImage()), packed(beyond)));
    Block block;
    for (std::int32_t b = 0; b < kBlocks; ++b) ASSERT_EQ(again.readBlock(block).status, ImageBlockRead::Status::Whole);
    EXPECT_EQ(again.readToEnd().bytesBeyond, beyond.size());
}

// Each frame's check covers that frame only: damage in the second of three
// shows within the second's blocks, not at the image's end.
TEST_P(CompressedImageTest, DamageShowsWithinTheFrameThatHoldsIt) {
    const Bytes image = plainImage();
    const std::size_t third = image.size() / 3;
    const Bytes first = packed(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(third)));
    Bytes second = packed(Bytes(image.begin() + static_cast<std::ptrdiff_t>(third),
                                image.begin() + static_cast<std::ptrdiff_t>(2 * third)));
    const Bytes last = packed(Bytes(image.begin() + static_cast<std::ptrdiff_t>(2 * third), image.end()));
    second[second.size() / 2] ^= 0x10;
    ImageReader reader = readerOf(concat(concat(first, second), last));
    ASSERT_TRUE(reader.header().holds());
    const std::optional<std::int64_t> damage = blockWhereDamageShows(reader);
    ASSERT_TRUE(damage);
    // The blocks the second frame holds, from the one it begins inside.
    const auto firstBlockOf = [](std::size_t byte) { return static_cast<std::int64_t>((byte - 8) / card::kBlockSize); };
    EXPECT_GE(*damage, firstBlockOf(third));
    EXPECT_LE(*damage, firstBlockOf(2 * third));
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
        const ImageReader reader = readerOf(packed(row.plain));
        const std::optional<card::TransferReport> refusal = reader.header().refusal();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(card::messageOf(*refusal).text, row.refusal);
    }
}

TEST_P(CompressedImageTest, GoesBackToABlockByDecodingAgain) {
    ImageReader reader = readerOf(packed(plainImage()));
    Block block;
    for (int b = 0; b < 2200; ++b) reader.readBlock(block);
    for (const std::int64_t target : {std::int64_t{2100}, std::int64_t{5}, std::int64_t{kBlocks - 1}}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(reader.goToBlock(target));
        ASSERT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Whole);
        EXPECT_EQ(block, blocks[static_cast<std::size_t>(target)]);
    }
    EXPECT_FALSE(reader.goToBlock(kBlocks + 1)) << "beyond the image's end";
}

// A raw image (no header) packed by the tool, opened as one: the header its
// size calls for, then its blocks, the stream read to its checked end; the
// way back to a block decodes again. The digest of the bytes read is the
// packed file's, as sha256sum gives it.
// The raw image file at `path` as a reader; nothing when it does not open.
std::optional<ImageReader> openedRaw(const std::string& path, card::ReadBytesDigest* digest = nullptr) {
    card::Result<ImageReader> opened = ImageReader::open(path, digest, card::ImageForm::Raw);
    if (!opened.ok()) return std::nullopt;
    return std::move(opened.value());
}

TEST_P(CompressedImageTest, RawImageIsReadBehindTheHeaderItsSizeCallsFor) {
    writeWholeFile(dir.file("card.img"), packed(bytesOfBlocks(blocks)));
    ASSERT_EQ(std::system(("sha256sum '" + dir.file("card.img") + "' | cut -c1-64 > '" + dir.file("digest") + "'").c_str()), 0);
    const Bytes digestLine = readWholeFile(dir.file("digest"));
    card::ReadBytesDigest digest;
    std::optional<ImageReader> reader = openedRaw(dir.file("card.img"), &digest);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->compression(), GetParam().compression);
    ASSERT_TRUE(reader->header().holds());
    EXPECT_EQ(reader->header().header.iLastBlock, kBlocks);

    const auto [end, read] = readWholeBlocks(*reader);
    EXPECT_EQ(end, kBlocks);
    EXPECT_EQ(read.status, ImageBlockRead::Status::Short);
    EXPECT_TRUE(reader->readToEnd().whole());
    EXPECT_EQ(digest.finishHex().value_or("the hash failed") + "\n", std::string(digestLine.begin(), digestLine.end()));

    ASSERT_TRUE(reader->goToBlock(1234));
    Block block;
    ASSERT_EQ(reader->readBlock(block).status, ImageBlockRead::Status::Whole);
    EXPECT_EQ(block, blocks[1234]);
}

// A packed raw image whose unpacked size is no whole number of blocks, or
// whose stream is cut short, is refused before a block is read.
TEST_P(CompressedImageTest, RawImageNotOfWholeBlocksOrCutShortIsRefused) {
    Bytes plain = bytesOfBlocks(blocks);
    plain.resize(plain.size() - 100);
    std::optional<ImageReader> reader = [&] {
        writeWholeFile(dir.file("raw.img"), packed(plain));
        return openedRaw(dir.file("raw.img"));
    }();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->header().refusal());
    EXPECT_EQ(card::messageOf(*reader->header().refusal()).text,
              "raw image is not a whole number of 512-byte blocks (" + std::to_string(plain.size()) + " bytes)");

    Bytes cut = packed(bytesOfBlocks(blocks));
    cut.resize(cut.size() / 2);
    writeWholeFile(dir.file("cut.img"), cut);
    reader = openedRaw(dir.file("cut.img"));
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->header().refusal());
    EXPECT_EQ(reader->header().refusal()->report, card::Report::ImageReadError);
}

INSTANTIATE_TEST_SUITE_P(Tools, CompressedImageTest,
                         // The trailers: zstd's checksum; xz's check, index and footer; gzip's CRC and length.
                         ::testing::Values(Packer{"zstd -q -c", Compression::Zstd, "zstd -q -t", 4},
                                           Packer{"xz -c", Compression::Xz, "xz -q -t", 20},
                                           Packer{"gzip -c", Compression::Gzip, "gzip -q -t", 8}),
                         [](const auto& info) { return std::string(card::compressionName(info.param.compression)); });

// What zstd itself writes besides plain frames, read as the tool reads it.
class ZstdImageTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::vector<Block> blocks = patternBlocks(kBlocks, 8);
    const Bytes plain = concat(headerOf(kBlocks), bytesOfBlocks(blocks));

    ImageReader readerOf(const Bytes& bytes) {
        writeWholeFile(dir.file("card.img"), bytes);
        card::Result<ImageReader> reader = ImageReader::open(dir.file("card.img"));
        if (!reader.ok()) throw std::runtime_error("the image file does not open");
        return std::move(reader.value());
    }
    // Reads as a transfer does: nothing when whole, else the failure's report.
    static std::optional<card::TransferReport> failureOf(ImageReader& reader) {
        if (const auto refusal = reader.header().refusal()) return refusal;
        Block block;
        for (std::int32_t b = 0; b < reader.header().header.iLastBlock; ++b) {
            const ImageBlockRead read = reader.readBlock(block);
            if (read.status != ImageBlockRead::Status::Whole) return card::imageReadFailure(b, read);
        }
        const card::ImageEnd end = reader.readToEnd();
        if (!end.whole()) return card::imageReadFailure(reader.header().header.iLastBlock, end);
        return std::nullopt;
    }
};

// A skippable frame of `size` bytes of content: its magic, its length, the bytes.
Bytes skippableFrame(std::uint32_t size) {
    Bytes frame{0x50, 0x2A, 0x4D, 0x18};
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    frame.resize(frame.size() + size, 0xEE);
    return frame;
}

TEST_F(ZstdImageTest, BeginningWithASkippableFrameAsParallelPackersWrite) {
    ImageReader reader = readerOf(concat(skippableFrame(12), packedBy("zstd -q -c", plain)));
    EXPECT_EQ(reader.compression(), Compression::Zstd);
    EXPECT_EQ(failureOf(reader), std::nullopt);
}

// The decoder reads the file 256 KiB at a time: a file of a whole number of
// such reads ends with a read of nothing, after which the last frame's end
// still counts.
TEST_F(ZstdImageTest, AFileOfAWholeNumberOfReadsEndsWhole) {
    const Bytes packed = packedBy("zstd -q -c", plain);
    constexpr std::size_t kRead = 256 * 1024;
    const std::size_t padded = (packed.size() + 8 + kRead - 1) / kRead * kRead;
    const Bytes image = concat(packed, skippableFrame(static_cast<std::uint32_t>(padded - packed.size() - 8)));
    ASSERT_EQ(image.size() % kRead, 0u);
    ImageReader reader = readerOf(image);
    EXPECT_EQ(failureOf(reader), std::nullopt);
}

// Packed with --long from a pipe, the frame asks a window larger than the
// decoder's default, as big images are often packed.
TEST_F(ZstdImageTest, PackedWithALongWindowIsRead) {
    ImageReader reader = readerOf(packedBy("zstd -q -c --long=28", plain));
    EXPECT_EQ(failureOf(reader), std::nullopt);
}

// A frame asking a window beyond any zstd writes (4 GiB): refused with the
// memory it names, not as a damaged header.
TEST_F(ZstdImageTest, AFrameAskingMoreMemoryThanAllowedIsRefusedNamingIt) {
    // The frame header: no content size, a window descriptor (exponent 22:
    // 2^32 bytes), then a raw last block of the image's first 100 bytes.
    Bytes frame{0x28, 0xB5, 0x2F, 0xFD, 0x00, 22 << 3};
    const std::uint32_t blockHeader = 1 | (100u << 3); // last, raw, 100 bytes
    for (int i = 0; i < 3; ++i) frame.push_back(static_cast<std::uint8_t>(blockHeader >> (8 * i)));
    frame.insert(frame.end(), plain.begin(), plain.begin() + 100);
    ImageReader reader = readerOf(frame);
    const std::optional<card::TransferReport> failure = failureOf(reader);
    ASSERT_TRUE(failure);
    EXPECT_EQ(card::messageOf(*failure).text,
              "compressed image needs 4096 MiB of memory to unpack, more than the 2112 MiB allowed");
}

TEST(CompressedImageMagic, OnlyTheFormatsFirstBytesCount) {
    struct Row {
        Bytes first;
        Compression compression;
    };
    const std::vector<Row> rows{
        {{0x28, 0xB5, 0x2F, 0xFD, 0x00}, Compression::Zstd},
        {{0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}, Compression::Xz},
        {{0x1F, 0x8B, 0x08}, Compression::Gzip},
        // Skippable frames, as parallel compressors begin with: 0x184D2A50 to 0x184D2A5F.
        {{0x50, 0x2A, 0x4D, 0x18, 0x04, 0x00, 0x00, 0x00}, Compression::Zstd},
        {{0x5F, 0x2A, 0x4D, 0x18}, Compression::Zstd},
        {{0x60, 0x2A, 0x4D, 0x18}, Compression::None},
        {{0x28, 0xB5, 0x2F}, Compression::None},
        {{0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x01}, Compression::None},
        {{0x1F, 0x8B}, Compression::None},
        {{0x1F, 0x8B, 0x07}, Compression::None}, // no method but deflate
        {{0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00}, Compression::None},
        // 35,615 blocks: 0x8B1F, gzip's magic, then a check that holds.
        {{0x1F, 0x8B, 0x00, 0x00, 0x4D, 0x86, 0x00, 0x00}, Compression::None},
        {{0x1F, 0x8B, 0x08, 0x00, 0x4D, 0x86, 0x08, 0x00}, Compression::None}, // 559,903 blocks
        // The same first bytes with a check that fails: gzip's whole signature, a packed image.
        {{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00}, Compression::Gzip},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(card::compressionOf(row.first), row.compression) << card::compressionName(row.compression);
    }
}

} // namespace
