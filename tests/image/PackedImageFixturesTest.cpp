// Images packed by zstd, xz and gzip, their bytes kept here as the tools wrote
// them, so that the decoders are tested where the tools are not (Windows):
// the same blocks as the image they were packed from; and, read as the
// transfers read them, streams damaged inside or cut short, which the tools
// themselves refuse, never whole.

#include "core/image/ImageReader.h"
#include "tests/support/PackedImageFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using card::Block;
using card::ImageBlockRead;
using card::ImageReader;
using Bytes = std::vector<std::uint8_t>;

constexpr int kBlocks = cardtest::kFixtureBlocks;
Block patternBlock(int b) { return cardtest::fixtureBlock(b); }
const Bytes& kZstd = cardtest::kZstdFixture;
const Bytes& kZstdChecked = cardtest::kZstdCheckedFixture;
const Bytes& kXz = cardtest::kXzFixture;
const Bytes& kGzip = cardtest::kGzipFixture;

struct Fixture {
    const char* name;
    const Bytes* packed;
    std::size_t trailerBytes; // the check at the stream's end: cut off, the stream is not whole
};
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

class PackedImageFixture : public ::testing::TestWithParam<Fixture> {
protected:
    cardtest::TempDir dir;

    ImageReader readerOf(const Bytes& bytes) {
        cardtest::writeWholeFile(dir.file("card.Kelpt"), bytes);
        std::optional<ImageReader> reader = ImageReader::open(dir.file("card.Kelpt"));
        if (!reader) throw std::runtime_error("the image file does not open");
        return std::move(*reader);
    }

    // Reads blocks until one is not whole: how many were, each checked
    // against the image's, and the read that was not.
    static std::pair<int, ImageBlockRead> readPattern(ImageReader& reader) {
        Block block;
        for (int b = 0;; ++b) {
            const ImageBlockRead read = reader.readBlock(block);
            if (read.status != ImageBlockRead::Status::Whole) return {b, read};
            if (b >= kBlocks || block != patternBlock(b)) {
                ADD_FAILURE() << "block " << b << " is not the image's";
                return {b, read};
            }
        }
    }
};

TEST_P(PackedImageFixture, DecodesToTheImageItWasPackedFrom) {
    ImageReader reader = readerOf(*GetParam().packed);
    ASSERT_TRUE(reader.header().holds());
    EXPECT_EQ(reader.header().header.iLastBlock, kBlocks);
    const auto [whole, after] = readPattern(reader);
    EXPECT_EQ(whole, kBlocks);
    EXPECT_EQ(after.status, ImageBlockRead::Status::Short);
}

// Each damaged as the world damages files, and each refused by the format's
// own tool (zstd -t, xz -t, gzip -t). Read as a transfer reads them: the 20
// announced blocks may all come out; the stream read on to its end is not
// whole, with the error of a damaged stream.
TEST_P(PackedImageFixture, DamagedOrCutStreamsAreNeverWhole) {
    const Bytes& whole = *GetParam().packed;
    Bytes flipped = whole;
    flipped[flipped.size() / 2] ^= 0x10;
    const auto cut = [&](std::size_t bytes) { return Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(bytes)); };
    Bytes followed = whole;
    followed.insert(followed.end(), 8, 0xA5);
    const std::vector<std::pair<const char*, Bytes>> rows{
        {"a byte in the middle flipped", flipped},
        {"the trailer cut off", cut(GetParam().trailerBytes)},
        {"the last byte cut off", cut(1)},
        {"bytes that are no stream behind it", followed},
    };
    for (const auto& [damage, bytes] : rows) {
        SCOPED_TRACE(damage);
        ImageReader reader = readerOf(bytes);
        // A decoder takes a block of the stream whole: damage in the block
        // that holds the header shows before the header does.
        if (const std::optional<card::TransferReport> refusal = reader.header().refusal()) {
            EXPECT_EQ(refusal->report, card::Report::ImageReadError);
            EXPECT_EQ(refusal->errorNumber, EIO);
            continue;
        }
        Block block;
        std::optional<ImageBlockRead> failed;
        for (int b = 0; b < kBlocks && !failed; ++b) {
            const ImageBlockRead read = reader.readBlock(block);
            ASSERT_NE(read.status, ImageBlockRead::Status::Short) << "ends early at block " << b << ", no error";
            if (read.status == ImageBlockRead::Status::Error) failed = read;
        }
        const long errorNumber = failed ? failed->errorNumber : reader.readToEnd().errorNumber;
        EXPECT_EQ(errorNumber, EIO) << "read whole";
    }
}

// Without its checksum a zstd frame decodes whole however it was damaged;
// the image says so, and is the same image all the same.
TEST(PackedImageFixtureChecks, AZstdStreamWithoutChecksumsIsToldAsSuch) {
    cardtest::TempDir dir;
    for (const auto& [packed, checked] : {std::pair{&kZstd, false}, std::pair{&kZstdChecked, true}}) {
        cardtest::writeWholeFile(dir.file("card.Kelpt"), *packed);
        std::optional<ImageReader> reader = ImageReader::open(dir.file("card.Kelpt"));
        ASSERT_TRUE(reader);
        Block block;
        for (int b = 0; b < kBlocks; ++b) {
            ASSERT_EQ(reader->readBlock(block).status, ImageBlockRead::Status::Whole);
            EXPECT_EQ(block, patternBlock(b));
        }
        const card::ImageEnd end = reader->readToEnd();
        EXPECT_TRUE(end.whole());
        EXPECT_EQ(end.everyPartChecked, checked);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, PackedImageFixture,
                         ::testing::Values(Fixture{"zstd", &kZstdChecked, 4}, Fixture{"xz", &kXz, 20},
                                           Fixture{"gzip", &kGzip, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
