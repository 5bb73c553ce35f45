// The image reader over an image file and over a source that hands out its
// bytes a few at a time, as a decompressor would: the header judged field by
// field, blocks cut short, read errors with their error number, the way back
// to a block, and the blocks copied out.

#include "core/image/ImageReader.h"
#include "core/messages/ReportMessages.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace cardtest;
using card::Block;
using card::ImageBlockRead;
using card::ImageReader;
using Bytes = std::vector<std::uint8_t>;

// An image's bytes from memory, at most `step` of them a read, and failing
// with `errorNumber` once the read reaches byte `failAt`.
class MemorySource : public card::ImageSource {
public:
    MemorySource(Bytes bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}

    std::optional<std::size_t> failAt;
    long errorNumber = 0;
    bool canRewind = true;

    card::SourceRead read(std::span<std::uint8_t> into) override {
        const std::size_t end = std::min(bytes_.size(), failAt.value_or(bytes_.size()));
        const std::size_t count = std::min({into.size(), step_, end - position_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, into.begin());
        position_ += count;
        if (failAt && position_ == *failAt && count < into.size()) return {count, true, errorNumber};
        return {count, false, 0};
    }
    bool rewind() override {
        if (canRewind) position_ = 0;
        return canRewind;
    }

private:
    Bytes bytes_;
    std::size_t step_;
    std::size_t position_ = 0;
};

// Bytes of a header, written out by hand from the format: the block count,
// then the count minus 1234, both little-endian signed 32-bit.
const Bytes kHeaderOf3{0x03, 0x00, 0x00, 0x00, 0x31, 0xFB, 0xFF, 0xFF};
const Bytes kHeaderOf4{0x04, 0x00, 0x00, 0x00, 0x32, 0xFB, 0xFF, 0xFF};

Bytes concat(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

Block filledWith(std::uint8_t value) {
    Block block;
    block.fill(value);
    return block;
}

// Each case runs over a real file and over a source that gives 7 bytes a
// read, fewer than a field: the reader must gather what it asks for.
enum class SourceKind { File, Trickle };
std::ostream& operator<<(std::ostream& out, SourceKind kind) {
    return out << (kind == SourceKind::File ? "File" : "Trickle");
}

class ImageReaderSources : public ::testing::TestWithParam<SourceKind> {
protected:
    TempDir dir;

    ImageReader readerOf(const Bytes& image) {
        if (GetParam() == SourceKind::Trickle) return ImageReader(std::make_unique<MemorySource>(image, 7));
        writeWholeFile(dir.file("card.Kelpt"), image);
        card::Result<ImageReader> reader = ImageReader::open(dir.file("card.Kelpt"));
        if (!reader.ok()) throw std::runtime_error("the image file does not open");
        return std::move(reader.value());
    }
};

// --- The header ------------------------------------------------------------

struct HeaderRow {
    const char* name;
    Bytes bytes;
    const char* refusal; // null: the header holds
    std::int32_t blocks; // when it holds
};
void PrintTo(const HeaderRow& row, std::ostream* out) { *out << row.name; }

// The words of the header's refusal, as the write shows them; "holds" when none.
std::string refusalText(const card::ImageHeaderRead& header) {
    const std::optional<card::TransferReport> refusal = header.refusal();
    return refusal ? card::messageOf(*refusal).text : "holds";
}

class ImageHeaderReadTest : public ::testing::TestWithParam<std::tuple<HeaderRow, SourceKind>> {};

TEST_P(ImageHeaderReadTest, NamesTheFirstFieldMissingOrGivesTheCount) {
    const auto& [row, kind] = GetParam();
    TempDir dir;
    std::optional<ImageReader> reader;
    if (kind == SourceKind::Trickle) {
        reader.emplace(std::make_unique<MemorySource>(row.bytes, 1));
    } else {
        writeWholeFile(dir.file("card.Kelpt"), row.bytes);
        card::Result<ImageReader> opened = ImageReader::open(dir.file("card.Kelpt"));
        ASSERT_TRUE(opened.ok());
        reader.emplace(std::move(opened.value()));
    }
    const card::ImageHeaderRead& header = reader->header();
    EXPECT_EQ(refusalText(header), row.refusal ? row.refusal : "holds");
    EXPECT_EQ(header.holds(), row.refusal == nullptr);
    EXPECT_EQ(header.bothFieldsRead(), row.bytes.size() >= 8);
    if (!row.refusal) {
        EXPECT_EQ(header.header.iLastBlock, row.blocks);
    }
}

constexpr const char* kLastBlock = "image header failed (iLastBlock)";
constexpr const char* kCheck = "image header failed (iCheck)";
constexpr const char* kMismatch = "image header failed (iCheck & iLastBlock)";

INSTANTIATE_TEST_SUITE_P(
    Bytes, ImageHeaderReadTest,
    ::testing::Combine(
        ::testing::Values(
            HeaderRow{"Empty", {}, kLastBlock, 0},
            HeaderRow{"CountCutShort", {0xD2, 0x04, 0x00}, kLastBlock, 0},
            HeaderRow{"CountOnly", {0xD2, 0x04, 0x00, 0x00}, kCheck, 0},
            HeaderRow{"CheckCutShort", {0xD2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, kCheck, 0},
            HeaderRow{"EmptyImage", {0x00, 0x00, 0x00, 0x00, 0x2E, 0xFB, 0xFF, 0xFF}, nullptr, 0},
            HeaderRow{"CheckZero", {0xD2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, nullptr, 1234},
            HeaderRow{"Eprom", {0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00}, nullptr, 3446},
            HeaderRow{"LargestCount", {0xFF, 0xFF, 0xFF, 0x7F, 0x2D, 0xFB, 0xFF, 0x7F}, nullptr, 2147483647},
            HeaderRow{"CheckOffByOne", {0x76, 0x0D, 0x00, 0x00, 0xA5, 0x08, 0x00, 0x00}, kMismatch, 0},
            HeaderRow{"FieldsSwapped", {0xA4, 0x08, 0x00, 0x00, 0x76, 0x0D, 0x00, 0x00}, kMismatch, 0},
            // Counts below zero with their matching check: damaged all the same.
            HeaderRow{"CountMinusOne", {0xFF, 0xFF, 0xFF, 0xFF, 0x2D, 0xFB, 0xFF, 0xFF}, kLastBlock, 0},
            HeaderRow{"SmallestCount", {0x00, 0x00, 0x00, 0x80, 0x2E, 0xFB, 0xFF, 0x7F}, kLastBlock, 0}),
        ::testing::Values(SourceKind::File, SourceKind::Trickle)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == SourceKind::File ? "File" : "Trickle");
    });

TEST(ImageHeaderReadFailure, AFieldThatCannotBeReadCountsAsMissing) {
    for (const auto& [failAt, refusal] : {std::pair{std::size_t{2}, kLastBlock}, std::pair{std::size_t{6}, kCheck}}) {
        SCOPED_TRACE(failAt);
        auto source = std::make_unique<MemorySource>(concat(kHeaderOf3, Bytes(card::kBlockSize)), 512);
        source->failAt = failAt;
        source->errorNumber = EIO;
        const ImageReader reader(std::move(source));
        EXPECT_EQ(refusalText(reader.header()), refusal);
    }
}

// What a file refused by its header looks like, from its first bytes as a
// trickle gives them: a failed check is a raw card image's start, unless an
// archive's or a packing's signature says otherwise; a file cut short inside
// the header, or a count below zero whose check holds, is no raw image.
TEST(ImageHeaderReadLook, TellsARawCardImageFromArchivesAndDamage) {
    const auto at = [](Bytes bytes, std::size_t offset, const std::string& magic) {
        if (bytes.size() < offset + magic.size()) bytes.resize(offset + magic.size());
        std::copy(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return bytes;
    };
    const Bytes raw(1024, 0x33);
    struct Row {
        const char* name;
        Bytes bytes;
        std::optional<card::ImageLook> look;
    };
    const std::vector<Row> rows{
        {"check fails", raw, card::ImageLook::RawCardImage},
        {"cut short in the header", Bytes(5, 0x33), std::nullopt},
        {"count below zero", {0xFF, 0xFF, 0xFF, 0xFF, 0x2D, 0xFB, 0xFF, 0xFF}, std::nullopt},
        {"bzip2", at(raw, 0, "BZh91AY&SY"), card::ImageLook::Bzip2},
        {"BZh without a block's mark", at(raw, 0, "BZh9"), card::ImageLook::RawCardImage},
        {"lz4", at(raw, 0, "\x04\x22\x4D\x18"), card::ImageLook::Lz4},
        {"zip", at(raw, 0, "PK\x03\x04"), card::ImageLook::Zip},
        {"7z", at(raw, 0, "7z\xBC\xAF\x27\x1C"), card::ImageLook::SevenZip},
        {"tar", at(raw, 257, "ustar"), card::ImageLook::Tar},
        {"ustar too far on", at(raw, 258, "ustar"), card::ImageLook::RawCardImage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageReader reader(std::make_unique<MemorySource>(row.bytes, 3));
        const card::Refusal refusal = reader.header().refusal();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->looksLike, row.look);
    }
}

// A raw image file opened as one: the header its size calls for, told by
// the file's size without reading it, then its bytes as the blocks; a size
// that is no whole number of blocks is refused with the size it is.
TEST(RawImageFile, IsReadBehindTheHeaderItsSizeCallsFor) {
    TempDir dir;
    const std::vector<Block> blocks = patternBlocks(3, 4);
    writeWholeFile(dir.file("card.img"), bytesOfBlocks(blocks));
    card::Result<ImageReader> opened = ImageReader::open(dir.file("card.img"), nullptr, card::ImageForm::Raw);
    ASSERT_TRUE(opened.ok());
    std::optional<ImageReader> reader(std::move(opened.value()));
    ASSERT_TRUE(reader->header().holds());
    EXPECT_EQ(reader->header().header.iLastBlock, 3);
    Block block;
    for (const Block& expected : blocks) {
        ASSERT_EQ(reader->readBlock(block).status, ImageBlockRead::Status::Whole);
        EXPECT_EQ(block, expected);
    }
    EXPECT_EQ(reader->readBlock(block).status, ImageBlockRead::Status::Short);
    ASSERT_TRUE(reader->goToBlock(2));
    ASSERT_EQ(reader->readBlock(block).status, ImageBlockRead::Status::Whole);
    EXPECT_EQ(block, blocks[2]);

    writeWholeFile(dir.file("cut.img"), concat(bytesOfBlocks(blocks), Bytes(7, 1)));
    card::Result<ImageReader> cut = ImageReader::open(dir.file("cut.img"), nullptr, card::ImageForm::Raw);
    ASSERT_TRUE(cut.ok());
    reader.emplace(std::move(cut.value()));
    EXPECT_EQ(refusalText(reader->header()), "raw image is not a whole number of 512-byte blocks (1543 bytes)");
}

// --- The blocks ------------------------------------------------------------

using ImageBlocksTest = ImageReaderSources;

TEST_P(ImageBlocksTest, GivesWholeBlocksThenTheOneCutShortFilledWithZeros) {
    const auto blocks = patternBlocks(3);
    Bytes image = concat(kHeaderOf3, bytesOfBlocks(blocks));
    image.resize(image.size() - 412); // 100 bytes of the last block
    ImageReader reader = readerOf(image);
    ASSERT_TRUE(reader.header().holds());

    Block block = filledWith(0xEE);
    for (std::size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Whole) << b;
        EXPECT_EQ(block, blocks[b]) << b;
    }
    block = filledWith(0xEE);
    EXPECT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Short);
    Block expected = blocks[2];
    std::fill(expected.begin() + 100, expected.end(), std::uint8_t{0});
    EXPECT_EQ(block, expected);

    block = filledWith(0xEE);
    EXPECT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Short) << "after the end";
    EXPECT_EQ(block, filledWith(0));
}

TEST_P(ImageBlocksTest, GoesBackToABlockByReadingFromTheStart) {
    const auto blocks = patternBlocks(4);
    ImageReader reader = readerOf(concat(kHeaderOf4, bytesOfBlocks(blocks)));
    Block block{};
    for (int b = 0; b < 4; ++b) ASSERT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Whole);

    for (const std::int64_t target : {2, 0, 3}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(reader.goToBlock(target));
        EXPECT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Whole);
        EXPECT_EQ(block, blocks[static_cast<std::size_t>(target)]);
    }
    // Just behind the last block lies the end, not beyond it.
    EXPECT_TRUE(reader.goToBlock(4));
    EXPECT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Short);
    EXPECT_FALSE(reader.goToBlock(5));
}

struct CopyCase {
    std::uint64_t asked;
    card::CopyEnd end;
};

TEST_P(ImageBlocksTest, CopiesTheBlocksBehindTheHeaderAndSaysHowItEnded) {
    const auto blocks = patternBlocks(3);
    for (const CopyCase& copy : {CopyCase{2, card::CopyEnd::Complete}, CopyCase{3, card::CopyEnd::Complete},
                                 CopyCase{4, card::CopyEnd::InputEnded}}) {
        SCOPED_TRACE(copy.asked);
        ImageReader reader = readerOf(concat(kHeaderOf3, bytesOfBlocks(blocks)));
        card::FileStream out = card::openStream(dir.file("card.raw"), "wb");
        ASSERT_TRUE(out);
        EXPECT_EQ(reader.copyBlocksTo(out.get(), copy.asked), copy.end);
        ASSERT_TRUE(card::closeChecked(out));
        const auto copied = std::min<std::size_t>(3, static_cast<std::size_t>(copy.asked));
        EXPECT_EQ(readWholeFile(dir.file("card.raw")),
                  bytesOfBlocks(std::vector<Block>(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(copied))));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ImageBlocksTest, ::testing::Values(SourceKind::File, SourceKind::Trickle),
                         [](const auto& info) { return info.param == SourceKind::File ? "File" : "Trickle"; });

// --- A source that fails ---------------------------------------------------

class FailingSourceTest : public ::testing::Test {
protected:
    // An image of 4 blocks whose source fails 200 bytes into block 1.
    std::unique_ptr<MemorySource> failingSource() {
        auto source = std::make_unique<MemorySource>(concat(kHeaderOf4, bytesOfBlocks(blocks)), 64);
        source->failAt = card::kHeaderSize + card::kBlockSize + 200;
        source->errorNumber = ENXIO;
        return source;
    }

    std::vector<Block> blocks = patternBlocks(4);
};

TEST_F(FailingSourceTest, AReadErrorIsNoShortBlockAndKeepsItsErrorNumber) {
    ImageReader reader(failingSource());
    Block block{};
    EXPECT_EQ(reader.readBlock(block).status, ImageBlockRead::Status::Whole);
    const ImageBlockRead failed = reader.readBlock(block);
    EXPECT_EQ(failed.status, ImageBlockRead::Status::Error);
    EXPECT_EQ(failed.errorNumber, ENXIO);
}

TEST_F(FailingSourceTest, NoBlockIsReachedPastAReadErrorOrWithoutAWayBack) {
    ImageReader failing(failingSource());
    EXPECT_TRUE(failing.goToBlock(1));
    EXPECT_FALSE(failing.goToBlock(2));

    auto oneWay = std::make_unique<MemorySource>(concat(kHeaderOf4, bytesOfBlocks(blocks)), 512);
    oneWay->canRewind = false;
    ImageReader reader(std::move(oneWay));
    EXPECT_FALSE(reader.goToBlock(0));
}

TEST_F(FailingSourceTest, ACopyThatMeetsAReadErrorEndsAsTheInputsEnd) {
    TempDir dir;
    ImageReader reader(failingSource());
    card::FileStream out = card::openStream(dir.file("card.raw"), "wb");
    ASSERT_TRUE(out);
    EXPECT_EQ(reader.copyBlocksTo(out.get(), 4), card::CopyEnd::InputEnded);
}

} // namespace
