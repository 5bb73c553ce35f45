// The packed card dump over a fake volume into real files: each format's file
// is the image of the card once unpacked, by the format's own tool where the
// tests have it (Linux) and by the program's decoder everywhere; a dump that
// fails in either pass leaves the blocks read so far packed, and no image.

#include "core/image/DecompressingSource.h"
#include "core/image/FileImageSource.h"
#include "core/image/ImageCompression.h"
#include "tests/support/TempDir.h"
#include "tests/transfer/FakeCardDump.h"
#ifndef _WIN32
#include "tests/support/PackedBytes.h"
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
using card::Compression;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<ShownMessage>;

struct Packing {
    const char* name;
    Compression compression;
    std::optional<int> level;
    const char* fileName;
    const char* unpackCommand; // the format's own tool, standard input to standard output
    friend void PrintTo(const Packing& packing, std::ostream* out) { *out << packing.name; }
};

const Packing kPackings[] = {
    {"zstd", Compression::Zstd, std::nullopt, "card.Kelpt.zst", "zstd -d -q -c"},
    {"zstd19", Compression::Zstd, 19, "card.Kelpt.zst", "zstd -d -q -c"},
    {"xz", Compression::Xz, std::nullopt, "card.Kelpt.xz", "xz -d -c"},
    {"xz0", Compression::Xz, 0, "card.Kelpt.xz", "xz -d -c"},
    {"gzip", Compression::Gzip, std::nullopt, "card.Kelpt.gz", "gzip -d -c"},
};

// A card of used and empty stretches, as cards are: blocks of a pattern, and
// blocks of zeros between them.
std::vector<card::Block> usedAndEmptyBlocks(std::size_t count) {
    std::vector<card::Block> blocks = patternBlocks(count, 7);
    for (std::size_t b = 0; b < count; ++b) {
        if (b % 300 >= 100) blocks[b].fill(0);
    }
    return blocks;
}

std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// The file unpacked by this program's decoder, as the format it begins with;
// throws when it is not whole.
Bytes unpackedByTheProgram(const std::string& path) {
    card::FileStream file = card::openStream(path, "rb");
    if (!file) throw std::runtime_error("no file: " + path);
    auto packed = std::make_unique<card::FileImageSource>(std::move(file));
    const std::optional<Compression> compression = card::compressionOf(*packed);
    if (!compression || *compression == Compression::None) throw std::runtime_error("no packed file: " + path);
    const std::unique_ptr<card::ImageSource> source = card::decompressingSource(std::move(packed), *compression);
    Bytes bytes;
    std::vector<std::uint8_t> piece(64 * 1024);
    for (;;) {
        const card::SourceRead read = source->read(piece);
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(read.bytes));
        if (read.failed) throw std::runtime_error("the packed file is damaged or cut short: " + path);
        if (read.bytes == 0) return bytes;
    }
}

// The same by the format's own tool, where the tests have it: the file is
// for that tool as much as for this program.
void expectUnpacksTo(const Packing& packing, const std::string& path, const Bytes& expected) {
    const Bytes file = readWholeFile(path);
    EXPECT_EQ(card::compressionOf(file), packing.compression) << "begins as another format";
    EXPECT_TRUE(unpackedByTheProgram(path) == expected) << "unpacked by the program";
#ifndef _WIN32
    EXPECT_TRUE(packedBy(packing.unpackCommand, file) == expected) << "unpacked by " << packing.unpackCommand;
#endif
}

class PackedCardDump : public ::testing::TestWithParam<Packing> {
protected:
    // A dump of this packing, of a card of these blocks.
    void packedDumpOf(FakeCardDump& dump, std::vector<card::Block> blocks) const {
        dump.backend.script.blocks = std::move(blocks);
        dump.packing = {GetParam().compression, GetParam().level};
    }
    std::string imagePath() const { return dir.file(GetParam().fileName); }

    TempDir dir;
};

TEST_P(PackedCardDump, FileUnpacksToTheImageOfTheCardAndIsSmaller) {
    for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{4000}}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        FakeCardDump dump(0);
        packedDumpOf(dump, usedAndEmptyBlocks(blocks));

        dump.run(imagePath());

        EXPECT_EQ(dump.window.messages, (Messages{{"done", "image"}}));
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{GetParam().fileName});
        expectUnpacksTo(GetParam(), imagePath(), dump.imageBytes());
        if (blocks == 4000) {
            EXPECT_LT(fs::file_size(imagePath()), dump.imageBytes().size() / 2);
        }
        EXPECT_EQ(dump.window.statusText, "");
    }
}

// A read error is no end of the card: no image, and the blocks read so far
// stay under the name, packed and without a header, as a whole stream.
TEST_P(PackedCardDump, ReadErrorKeepsTheBlocksReadSoFarPackedAndClaimsNothing) {
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{2500}}) {
        SCOPED_TRACE("read error at block " + std::to_string(failAt));
        FakeCardDump dump(0);
        packedDumpOf(dump, usedAndEmptyBlocks(4000));
        dump.backend.script.failReadAt = failAt;
        dump.backend.script.readError = EIO;

        dump.run(imagePath());

        EXPECT_EQ(dump.window.messages,
                  (Messages{{"error 5 reading MMC card at block " + std::to_string(failAt), "MMC ERROR"}}));
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{GetParam().fileName});
        expectUnpacksTo(GetParam(), imagePath(), dump.rawBytes(failAt));
    }
}

// The second pass cannot move the packed raw dump aside: it stays under the
// name, whole, and nothing claims an image.
TEST_P(PackedCardDump, SecondPassThatCannotStartKeepsThePackedRawDump) {
    fs::create_directory(imagePath() + "_t");
    FakeCardDump dump(0);
    packedDumpOf(dump, usedAndEmptyBlocks(700));

    dump.run(imagePath());

    EXPECT_EQ(dump.window.messages, (Messages{{"rename failed", "ERROR"}}));
    expectUnpacksTo(GetParam(), imagePath(), dump.rawBytes());
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedCardDump, ::testing::ValuesIn(kPackings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
