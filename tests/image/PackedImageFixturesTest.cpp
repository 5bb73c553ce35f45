// Images packed by zstd, xz and gzip, their bytes kept here as the tools wrote
// them, so that the decoders are tested where the tools are not (Windows):
// the same blocks as the image they were packed from; and, read as the
// transfers read them, streams damaged inside or cut short, which the tools
// themselves refuse, never whole. Where the tools are (Linux), each fixture
// unpacked by its own tool is the image, and each damaged stream is refused
// by it: the bytes are the tools' as they say, and the damage is real.

#include "core/image/ImageReader.h"
#include "tests/support/PackedImageFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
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

struct Damaged {
    const char* damage;
    Bytes bytes;
};

// The fixture damaged as the world damages files.
std::vector<Damaged> damagedRows(const Fixture& fixture) {
    const Bytes& whole = *fixture.packed;
    Bytes flipped = whole;
    flipped[flipped.size() / 2] ^= 0x10;
    const auto cut = [&](std::size_t bytes) { return Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(bytes)); };
    Bytes followed = whole;
    followed.insert(followed.end(), 8, 0xA5);
    return {
        {"a byte in the middle flipped", flipped},
        {"the trailer cut off", cut(fixture.trailerBytes)},
        {"the last byte cut off", cut(1)},
        {"bytes that are no stream behind it", followed},
    };
}

class PackedImageFixture : public ::testing::TestWithParam<Fixture> {
protected:
    cardtest::TempDir dir;

    ImageReader readerOf(const Bytes& bytes) {
        cardtest::writeWholeFile(dir.file("card.Kelpt"), bytes);
        card::Result<ImageReader> reader = ImageReader::open(dir.file("card.Kelpt"));
        if (!reader.ok()) throw std::runtime_error("the image file does not open");
        return std::move(reader.value());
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
// own tool (PackedImageFixtureTools). Read as a transfer reads them: the 20
// announced blocks may all come out; the stream read on to its end is not
// whole, with the error of a damaged stream.
TEST_P(PackedImageFixture, DamagedOrCutStreamsAreNeverWhole) {
    for (const auto& [damage, bytes] : damagedRows(GetParam())) {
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
        card::Result<ImageReader> opened = ImageReader::open(dir.file("card.Kelpt"));
        ASSERT_TRUE(opened.ok());
        std::optional<ImageReader> reader(std::move(opened.value()));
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

const Fixture kFixtures[] = {{"zstd", &kZstdChecked, 4}, {"xz", &kXz, 20}, {"gzip", &kGzip, 8}};

INSTANTIATE_TEST_SUITE_P(Tools, PackedImageFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// The image the fixtures hold, written out here rather than by the image
// writer: the header (20 blocks, then 20 - 1234, little-endian), the blocks.
Bytes fixtureImage() {
    Bytes image{0x14, 0x00, 0x00, 0x00, 0x42, 0xFB, 0xFF, 0xFF};
    for (int b = 0; b < kBlocks; ++b) {
        const Block block = patternBlock(b);
        image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}

// Runs `tool` with `options` on `bytes` in a file of their own, its output
// kept in `output`; whether it succeeded.
bool toolSucceeds(const cardtest::TempDir& dir, const std::string& tool, const std::string& options, const Bytes& bytes,
                  const std::string& output = "/dev/null") {
    cardtest::writeWholeFile(dir.file("packed"), bytes);
    const std::string line = tool + " " + options + " < '" + dir.file("packed") + "' > '" + output + "' 2>/dev/null";
    return std::system(line.c_str()) == 0;
}

// Each fixture as its tool wrote it: `tool -dc` of it is the image. Each
// damaged one refused by the format's own tool: `tool -t` fails.
TEST(PackedImageFixtureTools, EachUnpacksToTheImageAndEachDamagedOneIsRefused) {
    struct Case {
        const char* tool;
        const Bytes* packed;
        std::optional<Fixture> damaged; // the rows to damage it by: none for a zstd frame without checksums
    };
    const Case cases[] = {
        {"zstd", &kZstd, std::nullopt},
        {"zstd", &kZstdChecked, kFixtures[0]},
        {"xz", &kXz, kFixtures[1]},
        {"gzip", &kGzip, kFixtures[2]},
    };
    const cardtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + std::string(c.packed == &kZstd ? " without checksums" : ""));
        ASSERT_TRUE(toolSucceeds(dir, c.tool, "-dc", *c.packed, dir.file("unpacked")));
        EXPECT_TRUE(cardtest::readWholeFile(dir.file("unpacked")) == fixtureImage()) << "not the image it was packed from";
        EXPECT_TRUE(toolSucceeds(dir, c.tool, "-t", *c.packed)) << "refused whole";
        if (!c.damaged) continue;
        for (const auto& [damage, bytes] : damagedRows(*c.damaged)) {
            EXPECT_FALSE(toolSucceeds(dir, c.tool, "-t", bytes)) << damage << ": taken by " << c.tool << " -t";
        }
    }
}
#endif

} // namespace
