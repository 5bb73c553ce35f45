// cardimage's commands that need no card, run as a program: info, the
// conversions to and from raw images with the files they leave, and the
// command line's exit statuses.

#include "core/image/ImageHeader.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/PackedBytes.h"
#include "tests/support/TempDir.h"
#include "tests/terminal/FileWatch.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;

std::vector<std::uint8_t> imageWithHeader(card::ImageHeader header, std::size_t blocks, std::uint32_t seed = 3) {
    return imageFileWithHeader(header, patternBlocks(blocks, seed));
}

class CardimageFilesTest : public ::testing::Test {
protected:
    // What is in the folder besides the given names: a conversion that fails
    // leaves no file, temporary or not.
    std::vector<std::string> otherFiles(const std::vector<std::string>& expected) const {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
        }
        return others;
    }

    TempDir dir;
};

TEST_F(CardimageFilesTest, FromRawOfToRawGivesTheSameBytes) {
    for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{3446}}) {
        SCOPED_TRACE(blocks);
        const auto image = imageFileOf(patternBlocks(blocks, 9));
        writeWholeFile(dir.file("card.Kelpt"), image);

        const PipedRun toRaw = runPiped({"to-raw", dir.file("card.Kelpt"), dir.file("card.raw")});
        ASSERT_EQ(toRaw.exitCode, 0) << toRaw.err;
        EXPECT_EQ(toRaw.out, "done\n");
        EXPECT_EQ(readWholeFile(dir.file("card.raw")), bytesOfBlocks(patternBlocks(blocks, 9)));

        const PipedRun fromRaw = runPiped({"from-raw", dir.file("card.raw"), dir.file("again.Kelpt")});
        ASSERT_EQ(fromRaw.exitCode, 0) << fromRaw.err;
        EXPECT_EQ(readWholeFile(dir.file("again.Kelpt")), image);
        EXPECT_EQ(otherFiles({"card.Kelpt", "card.raw", "again.Kelpt"}), std::vector<std::string>{});
    }
}

TEST_F(CardimageFilesTest, ToRawCopiesOnlyTheAnnouncedBlocks) {
    // Bytes behind the announced blocks are not the card's: the write ignores them too.
    auto image = imageFileOf(patternBlocks(4, 2));
    image.insert(image.end(), 100, 0xEE);
    writeWholeFile(dir.file("card.Kelpt"), image);

    ASSERT_EQ(runPiped({"to-raw", dir.file("card.Kelpt"), dir.file("card.raw")}).exitCode, 0);
    EXPECT_EQ(readWholeFile(dir.file("card.raw")), bytesOfBlocks(patternBlocks(4, 2)));
}

// from-raw packs the image it makes as the tools do: each format's own tool
// turns it back into the plain image byte for byte, at the default level and
// at the ends of the levels' range, and cardimage reads it as the image. The
// level is the one asked for, where the stream tells it: gzip's XFL byte
// (2: the slowest level, 4: the fastest, 0: any other), and the dictionary
// of xz's preset as xz itself reads it from the stream.
TEST_F(CardimageFilesTest, FromRawPacksTheImageForTheToolsToUnpack) {
    struct Case {
        const char* option;
        const char* unpack; // the tool, reading standard input
        int gzipXfl = -1;           // -1: not a gzip stream
        const char* xzDictionary = nullptr;
    };
    // Half random, half zeros: the levels make a difference.
    auto raw = bytesOfBlocks(patternBlocks(1500, 8));
    raw.resize(raw.size() * 2, 0);
    writeWholeFile(dir.file("card.raw"), raw);
    ASSERT_EQ(runPiped({"from-raw", dir.file("card.raw"), dir.file("card.Kelpt")}).exitCode, 0);
    const auto plain = readWholeFile(dir.file("card.Kelpt"));

    for (const Case& c :
         {Case{"--zstd", "zstd -q -d -c"}, Case{"--zstd=1", "zstd -q -d -c"}, Case{"--zstd=19", "zstd -q -d -c"},
          Case{"--xz", "xz -d -c", -1, "--lzma2=dict=8MiB"}, Case{"--xz=0", "xz -d -c", -1, "--lzma2=dict=256KiB"},
          Case{"--xz=9", "xz -d -c", -1, "--lzma2=dict=64MiB"}, Case{"--gzip", "gzip -d -c", 0},
          Case{"--gzip=1", "gzip -d -c", 4}, Case{"--gzip=9", "gzip -d -c", 2}}) {
        SCOPED_TRACE(c.option);
        const std::string packed = dir.file("card.packed");
        const PipedRun made = runPiped({"from-raw", c.option, dir.file("card.raw"), packed});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.out, "done\n");
        EXPECT_LT(fs::file_size(packed), plain.size() * 3 / 4);
        EXPECT_EQ(packedBy(c.unpack, readWholeFile(packed)), plain);
        if (c.gzipXfl >= 0) {
            EXPECT_EQ(readWholeFile(packed).at(8), c.gzipXfl);
        }
        if (c.xzDictionary) {
            // xz lists a file, not its standard input, which it is given empty.
            const std::vector<std::uint8_t> listed = packedBy("(xz --robot -lvv '" + packed + "' | grep '^block')", {});
            const std::string blocks(listed.begin(), listed.end());
            EXPECT_NE(blocks.find(c.xzDictionary), std::string::npos) << blocks;
        }

        const PipedRun back = runPiped({"to-raw", packed, dir.file("again.raw")});
        ASSERT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(readWholeFile(dir.file("again.raw")), raw);
        fs::remove(packed);
        fs::remove(dir.file("again.raw"));
    }
    EXPECT_EQ(otherFiles({"card.raw", "card.Kelpt"}), std::vector<std::string>{});
}

// Without a packing option, the image made is packed as its name says, for
// the tool its name calls for; an option that the name contradicts is
// refused, naming both, and nothing is made.
TEST_F(CardimageFilesTest, FromRawPacksByTheNamesEnding) {
    writeWholeFile(dir.file("card.raw"), bytesOfBlocks(patternBlocks(40, 9)));
    ASSERT_EQ(runPiped({"from-raw", dir.file("card.raw"), dir.file("card.Kelpt")}).exitCode, 0);
    const auto plain = readWholeFile(dir.file("card.Kelpt"));
    const std::pair<const char*, const char*> rows[] = {
        {"card.Kelpt.zst", "zstd -q -d -c"}, {"card.Kelpt.xz", "xz -d -c"}, {"card.Kelpt.gz", "gzip -d -c"}};
    for (const auto& [name, unpack] : rows) {
        SCOPED_TRACE(name);
        const PipedRun made = runPiped({"from-raw", dir.file("card.raw"), dir.file(name)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(packedBy(unpack, readWholeFile(dir.file(name))), plain);
    }

    const PipedRun contradicted = runPiped({"from-raw", "--gzip", dir.file("card.raw"), dir.file("other.Kelpt.zst")});
    EXPECT_EQ(contradicted.exitCode, 1);
    EXPECT_EQ(contradicted.err, "ERROR: " + dir.file("other.Kelpt.zst") +
                                    " is named for zstd, but --gzip packs it with gzip: give --zstd, or no packing option\n");
    EXPECT_FALSE(fs::exists(dir.file("other.Kelpt.zst")));
}

TEST_F(CardimageFilesTest, FromRawRefusesALevelOutOfRangeOrTwoPackings) {
    writeWholeFile(dir.file("card.raw"), bytesOfBlocks(patternBlocks(2)));
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--zstd=20"}, {"--zstd=0"}, {"--xz=10"},
                                                    {"--gzip=0"}, {"--zstd", "--gzip"}}) {
        SCOPED_TRACE(options.front());
        std::vector<std::string> arguments{"from-raw"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {dir.file("card.raw"), dir.file("card.Kelpt.zst")});
        EXPECT_EQ(runPiped(arguments).exitCode, 2);
        EXPECT_EQ(otherFiles({"card.raw"}), std::vector<std::string>{});
    }
}

// A compressed image's blocks are counted by decompressing it: its file's
// size says nothing of them. Whole, cut short by its header's count, and
// damaged inside the announced blocks; info and to-raw alike.
TEST_F(CardimageFilesTest, CompressedImagesAreCountedAndConvertedByTheirDecompressedBlocks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        std::vector<std::string> lines; // after the "image:" and "packed:" lines
        std::string jsonTail;           // from "image_bytes" on
        std::string toRawRefusal;       // empty: converted
    };
    const auto blocks = patternBlocks(3000, 5);
    const auto plain = imageFileOf(blocks);
    const std::vector<std::uint8_t> headerAnd1200(plain.begin(), plain.begin() + 8 + 1200 * 512);
    const std::vector<Case> cases{
        {"whole", packedBy("zstd -q -c", plain),
         {"blocks:   3000 block image", "size:     1536000 bytes (1.5 MiB)", "header:   check holds",
          "contents: all 3000 blocks"},
         R"j("image_bytes": 1536000, "complete": true, "missing_blocks": 0})j", ""},
        {"short", packedBy("zstd -q -c", headerAnd1200),
         {"blocks:   3000 block image", "size:     1536000 bytes (1.5 MiB)", "header:   check holds",
          "contents: 1800 blocks missing (1200 of 3000 present)"},
         R"j("image_bytes": 1536000, "complete": false, "missing_blocks": 1800})j",
         "ERROR: image lacks 1800 of its 3000 blocks\n"},
        // The frame's checksum cut off: every block comes out, the check is missing.
        {"checksum cut", [&] {
             auto packed = packedBy("zstd -q -c", plain);
             packed.resize(packed.size() - 4);
             return packed;
         }(),
         {"blocks:   3000 block image", "size:     1536000 bytes (1.5 MiB)", "header:   check holds",
          "contents: error 5 reading image file at block 3000"},
         R"j("image_bytes": 1536000, "complete": false, "missing_blocks": 0})j",
         "ERROR: error 5 reading image file at block 3000\ncardimage: Input/output error\n"},
        // A second frame holding more than the header announces: told, as a
        // plain file's tail is, and left out of the raw image.
        {"bytes beyond", joined(packedBy("zstd -q -c", plain), packedBy("zstd -q -c", std::vector<std::uint8_t>(1000, 7))),
         {"blocks:   3000 block image", "size:     1536000 bytes (1.5 MiB)", "header:   check holds",
          "contents: all 3000 blocks", "beyond:   1000 bytes after the last block, which no write takes"},
         R"j("image_bytes": 1536000, "complete": true, "missing_blocks": 0, "bytes_beyond": 1000})j", ""},
        {"damaged", joined(packedBy("zstd -q -c", headerAnd1200), std::vector<std::uint8_t>(64, 0xA5)),
         {"blocks:   3000 block image", "size:     1536000 bytes (1.5 MiB)", "header:   check holds",
          "contents: error 5 reading image file at block 1200"},
         R"j("image_bytes": 1536000, "complete": false, "missing_blocks": 1800})j",
         "ERROR: error 5 reading image file at block 1200\ncardimage: Input/output error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("card.Kelpt.zst");
        writeWholeFile(path, c.image);
        const std::string size = std::to_string(c.image.size());
        const int status = c.toRawRefusal.empty() ? 0 : 1;

        const PipedRun text = runPiped({"info", path});
        EXPECT_EQ(text.exitCode, status);
        std::string expected = "image:    " + path + " (" + size + " bytes)\npacked:   zstd\n";
        for (const std::string& line : c.lines) expected += line + "\n";
        EXPECT_EQ(text.out, expected);

        const PipedRun json = runPiped({"info", "--json", path});
        EXPECT_EQ(json.exitCode, status);
        EXPECT_TRUE(json.out.starts_with("{\"image\": \"" + path + "\", \"file_bytes\": " + size +
                                         ", \"compression\": \"zstd\", "))
            << json.out;
        EXPECT_TRUE(json.out.ends_with(c.jsonTail + "\n")) << json.out;

        const PipedRun toRaw = runPiped({"to-raw", path, dir.file("card.raw")});
        EXPECT_EQ(toRaw.exitCode, status);
        if (c.toRawRefusal.empty()) {
            EXPECT_EQ(toRaw.out, "done\n");
            EXPECT_EQ(readWholeFile(dir.file("card.raw")), bytesOfBlocks(blocks));
            fs::remove(dir.file("card.raw"));
        } else {
            EXPECT_EQ(toRaw.err, c.toRawRefusal);
        }
        EXPECT_EQ(otherFiles({"card.Kelpt.zst"}), std::vector<std::string>{});
    }
}

// Damaged as the world damages them and refused by the format's own tool
// first: info and to-raw read to the stream's end, and neither takes them.
TEST_F(CardimageFilesTest, DamagedCompressedImagesAreNeitherCompleteNorConverted) {
    const auto plain = imageFileOf(patternBlocks(3000, 6));
    struct Case {
        const char* packer;
        const char* tester;
        std::size_t cut; // 0: a byte in the middle flipped instead
    };
    for (const Case& c : {Case{"gzip -c", "gzip -q -t", 0}, Case{"xz -c", "xz -q -t", 0},
                          Case{"zstd -q -c", "zstd -q -t", 0}, Case{"gzip -c", "gzip -q -t", 8},
                          Case{"xz -c", "xz -q -t", 20}}) {
        SCOPED_TRACE(std::string(c.packer) + (c.cut == 0 ? ", flipped" : ", cut"));
        auto damaged = packedBy(c.packer, plain);
        if (c.cut == 0) {
            damaged[damaged.size() / 2] ^= 0x10;
        } else {
            damaged.resize(damaged.size() - c.cut);
        }
        const std::string path = dir.file("card.img");
        writeWholeFile(path, damaged);
        ASSERT_NE(std::system((std::string(c.tester) + " '" + path + "' 2>/dev/null").c_str()), 0);

        const PipedRun info = runPiped({"info", path});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_NE(info.out.find("contents: error 5 reading image file at block "), std::string::npos) << info.out;

        const PipedRun toRaw = runPiped({"to-raw", path, dir.file("card.raw")});
        EXPECT_EQ(toRaw.exitCode, 1);
        EXPECT_EQ(toRaw.out, "");
        EXPECT_TRUE(toRaw.err.starts_with("ERROR: error 5 reading image file at block ")) << toRaw.err;
        EXPECT_EQ(otherFiles({"card.img"}), std::vector<std::string>{});
    }
}

// A stream packed without its format's check of the contents is told as
// such: damage in it may unpack without a failure.
TEST_F(CardimageFilesTest, InfoTellsAStreamWithoutChecksums) {
    const auto plain = imageFileOf(patternBlocks(300, 7));
    for (const std::string packer : {"zstd -q -c --no-check", "xz -c --check=none"}) {
        SCOPED_TRACE(packer);
        const std::string path = dir.file("card.img");
        writeWholeFile(path, packedBy(packer, plain));
        const PipedRun text = runPiped({"info", path});
        EXPECT_EQ(text.exitCode, 0);
        const std::string format = packer.substr(0, packer.find(' '));
        EXPECT_NE(text.out.find("packed:   " + format + ", without checksums: damage may go unseen\n"),
                  std::string::npos)
            << text.out;
        const PipedRun json = runPiped({"info", "--json", path});
        EXPECT_NE(json.out.find("\"compression\": \"" + format + "\", \"checksums\": false"), std::string::npos)
            << json.out;
    }
}

// One block count in 65,536 makes a plain image that begins with gzip's
// magic bytes (35,615: 0x8B1F). Its header holds: a plain image, read back.
TEST_F(CardimageFilesTest, PlainImageBeginningWithGzipsMagicIsAPlainImage) {
    const auto blocks = patternBlocks(35615, 12);
    writeWholeFile(dir.file("card.raw"), bytesOfBlocks(blocks));
    ASSERT_EQ(runPiped({"from-raw", dir.file("card.raw"), dir.file("card.Kelpt")}).exitCode, 0);
    const auto image = readWholeFile(dir.file("card.Kelpt"));
    ASSERT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 2), (std::vector<std::uint8_t>{0x1F, 0x8B}));

    const PipedRun info = runPiped({"info", dir.file("card.Kelpt")});
    EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_EQ(info.out.find("packed:"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("contents: all 35615 blocks\n"), std::string::npos) << info.out;

    fs::remove(dir.file("card.raw"));
    const PipedRun toRaw = runPiped({"to-raw", dir.file("card.Kelpt"), dir.file("card.raw")});
    EXPECT_EQ(toRaw.exitCode, 0) << toRaw.err;
    EXPECT_TRUE(readWholeFile(dir.file("card.raw")) == bytesOfBlocks(blocks));
}

struct Refusal {
    const char* name;
    std::vector<std::uint8_t> input;
    const char* command; // the input is its first file argument
    const char* message;
};

TEST_F(CardimageFilesTest, RefusesWhatNoCardCouldHoldAndLeavesNoFile) {
    const std::vector<Refusal> refusals{
        {"header cut short", {1, 2, 3}, "to-raw", "ERROR: image header failed (iLastBlock)\n"},
        {"check cut short", {4, 0, 0, 0, 1}, "to-raw", "ERROR: image header failed (iCheck)\n"},
        {"check fails", imageWithHeader({4, 4}, 4), "to-raw",
         "ERROR: image header failed (iCheck & iLastBlock)\ncardimage: IN has no image header and looks like a raw card "
         "image: give --raw to take it as one, or make an image of it with cardimage from-raw\n"},
        {"negative count", imageWithHeader(card::ImageHeader::forBlockCount(-2), 0), "to-raw",
         "ERROR: image header failed (iLastBlock)\n"},
        {"blocks missing", imageWithHeader(card::ImageHeader::forBlockCount(5), 3), "to-raw",
         "ERROR: image lacks 2 of its 5 blocks\n"},
        {"part of a block", std::vector<std::uint8_t>(1000, 7), "from-raw",
         "ERROR: raw image is not a whole number of 512-byte blocks (1000 bytes)\n"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        writeWholeFile(dir.file("in"), refusal.input);

        const PipedRun run = runPiped({refusal.command, dir.file("in"), dir.file("out")});

        EXPECT_EQ(run.exitCode, 1);
        std::string message = refusal.message;
        if (const auto in = message.find("IN "); in != std::string::npos) message.replace(in, 2, dir.file("in"));
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(otherFiles({"in"}), std::vector<std::string>{});
    }
}

TEST_F(CardimageFilesTest, RefusesARawImageWithMoreBlocksThanTheHeaderCounts) {
    // Sparse: a terabyte that takes no space.
    const std::uint64_t blocks = std::uint64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    { std::ofstream(dir.file("huge.raw")); }
    fs::resize_file(dir.file("huge.raw"), blocks * card::kBlockSize);

    const PipedRun run = runPiped({"from-raw", dir.file("huge.raw"), dir.file("huge.Kelpt")});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "ERROR: raw image has 2147483648 blocks, more than an image header can count (2147483647)\n");
    EXPECT_EQ(otherFiles({"huge.raw"}), std::vector<std::string>{});
}

TEST_F(CardimageFilesTest, NeverWritesThroughALinkAndReplacesAFileWhole) {
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(3, 4)));
    writeWholeFile(dir.file("precious"), {1, 2, 3});
    fs::create_symlink(dir.file("precious"), dir.file("link.raw"));

    const PipedRun throughLink = runPiped({"to-raw", dir.file("card.Kelpt"), dir.file("link.raw")});
    EXPECT_EQ(throughLink.exitCode, 1);
    EXPECT_EQ(throughLink.err, "ERROR: " + dir.file("link.raw") + " is a link\n");
    EXPECT_EQ(readWholeFile(dir.file("precious")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.raw")));

    // Nor reads anything but a regular file.
    fs::create_directory(dir.file("folder.raw"));
    const PipedRun fromFolder = runPiped({"from-raw", dir.file("folder.raw"), dir.file("out.Kelpt")});
    EXPECT_EQ(fromFolder.exitCode, 1);
    EXPECT_EQ(fromFolder.err,
              "ERROR: raw image does not open\ncardimage: " + dir.file("folder.raw") + " is a folder, not a file\n");
    EXPECT_FALSE(fs::exists(dir.file("out.Kelpt")));

    // An older, longer file under the name is replaced, not overwritten in part.
    writeWholeFile(dir.file("old.raw"), std::vector<std::uint8_t>(10 * 512, 0xAA));
    ASSERT_EQ(runPiped({"to-raw", dir.file("card.Kelpt"), dir.file("old.raw")}).exitCode, 0);
    EXPECT_EQ(readWholeFile(dir.file("old.raw")), bytesOfBlocks(patternBlocks(3, 4)));
}

TEST_F(CardimageFilesTest, InfoTellsSizeCheckAndCompleteness) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        int exitCode;
        std::vector<std::string> lines; // after the "image:" line
        std::string json;               // after the "image" and "file_bytes" members
    };
    const std::vector<Case> cases{
        {"eprom", imageFileOf(patternBlocks(3446)), 0,
         {"blocks:   3446 block image 128k Eprom", "size:     1764352 bytes (1.7 MiB)", "header:   check holds",
          "contents: all 3446 blocks"},
         R"j("blocks": 3446, "size_text": "3446 block image 128k Eprom", "eprom_128k": true, "header_holds": true, )j"
         R"j("header_failure": null, "image_bytes": 1764352, "complete": true, "missing_blocks": 0})j"},
        {"short", imageWithHeader(card::ImageHeader::forBlockCount(10), 7), 1,
         {"blocks:   10 block image", "size:     5120 bytes (0.0 MiB)", "header:   check holds",
          "contents: 3 blocks missing (7 of 10 present)"},
         R"j("blocks": 10, "size_text": "10 block image", "eprom_128k": false, "header_holds": true, )j"
         R"j("header_failure": null, "image_bytes": 5120, "complete": false, "missing_blocks": 3})j"},
        // A header that fails its check counts no blocks: the file looks like a
        // raw card image, and the hint says so (PATH: the file's path).
        {"bad check", imageWithHeader({2, 0}, 2), 1,
         {"header:   image header failed (iCheck & iLastBlock)",
          "hint:     PATH has no image header and looks like a raw card image: give --raw to take it as one, or make "
          "an image of it with cardimage from-raw"},
         R"j("blocks": null, "size_text": null, "eprom_128k": false, "header_holds": false, )j"
         R"j("header_failure": "image header failed (iCheck & iLastBlock)", "looks_like": "raw", "image_bytes": null, )j"
         R"j("complete": false, "missing_blocks": null})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("a \"quoted\" name.Kelpt");
        writeWholeFile(path, c.image);
        const std::string size = std::to_string(c.image.size());

        const PipedRun text = runPiped({"info", path});
        EXPECT_EQ(text.exitCode, c.exitCode);
        std::string expected = "image:    " + path + " (" + size + " bytes)\n";
        for (std::string line : c.lines) {
            if (const auto at = line.find("PATH"); at != std::string::npos) line.replace(at, 4, path);
            expected += line + "\n";
        }
        EXPECT_EQ(text.out, expected);

        const PipedRun json = runPiped({"info", "--json", path});
        EXPECT_EQ(json.exitCode, c.exitCode);
        const std::string quotedPath = "\"" + dir.file("a \\\"quoted\\\" name.Kelpt") + "\"";
        EXPECT_EQ(json.out, "{\"image\": " + quotedPath + ", \"file_bytes\": " + size + ", " + c.json + "\n");
    }
}

// A file name is bytes: it may hold what a terminal obeys, and bytes that are
// no UTF-8, which JSON cannot carry.
TEST_F(CardimageFilesTest, InfoShowsAnyFileNameInertAndAsValidJson) {
    const std::string name = "a\x1b[2K\xff\xc2\x9b\x7f\xc3\xa9.Kelpt";
    writeWholeFile(dir.file(name), imageFileOf(patternBlocks(2)));

    const PipedRun text = runPiped({"info", dir.file(name)});
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              "image:    " + dir.file("a\\x1b[2K\\xff\\u009b\\x7f\xc3\xa9.Kelpt") + " (1032 bytes)");

    const PipedRun json = runPiped({"info", "--json", dir.file(name)});
    EXPECT_EQ(json.out.substr(0, json.out.find(", \"file_bytes\"")),
              "{\"image\": \"" + dir.file("a\\u001b[2K\\ufffd\\u009b\\u007f\xc3\xa9.Kelpt") + "\"");
}

// What the conversions say of their files names them inert as well.
TEST_F(CardimageFilesTest, RefusalsNameTheFilesInert) {
    fs::create_directory(dir.path() / "out\x1b[2K");
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(2)));
    const PipedRun run = runPiped({"to-raw", dir.file("card.Kelpt"), dir.file("out\x1b[2K")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ERROR: " + dir.file("out\\x1b[2K") + " is not a regular file\n");
}

// An input that does not open is named on the line below the refusal, with
// what stands under its name or the system's reason, by every command that
// reads one; nothing is made in its place.
TEST_F(CardimageFilesTest, AnInputThatDoesNotOpenIsNamedWithTheReason) {
    fs::create_directory(dir.file("folder.Kelpt"));
    const std::string missing = dir.file("none.Kelpt");
    const std::string folder = dir.file("folder.Kelpt");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"info", missing}, "ERROR: image file does not open\ncardimage: " + missing + ": No such file or directory\n"},
        {{"info", "--json", missing},
         "ERROR: image file does not open\ncardimage: " + missing + ": No such file or directory\n"},
        {{"info", folder}, "ERROR: image file does not open\ncardimage: " + folder + " is a folder, not a file\n"},
        {{"info", "/dev/null"}, "ERROR: image file does not open\ncardimage: /dev/null is not a regular file\n"},
        {{"info", "/nonexist/x.Kelpt"},
         "ERROR: image file does not open\ncardimage: /nonexist/x.Kelpt: No such file or directory\n"},
        {{"to-raw", missing, dir.file("out")},
         "ERROR: image file does not open\ncardimage: " + missing + ": No such file or directory\n"},
        {{"to-raw", folder, dir.file("out")},
         "ERROR: image file does not open\ncardimage: " + folder + " is a folder, not a file\n"},
        {{"from-raw", missing, dir.file("out")},
         "ERROR: raw image does not open\ncardimage: " + missing + ": No such file or directory\n"},
        {{"from-raw", "/dev/zero", dir.file("out")},
         "ERROR: raw image does not open\ncardimage: /dev/zero is not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
        const PipedRun run = runPiped(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(otherFiles({"folder.Kelpt"}), std::vector<std::string>{});
    }
}

// An image the user may not read is named with the system's reason, as an
// ordinary user (nobody) meets it; root reads any file.
TEST_F(CardimageFilesTest, AnImageTheUserMayNotReadIsNamedWithTheReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test starts cardimage as another user, which needs root";
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(2)));
    fs::permissions(dir.file("card.Kelpt"), fs::perms::none);

    const PipedRun run = runPipedThrough({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                                         {"info", dir.file("card.Kelpt")});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "ERROR: image file does not open\ncardimage: " + dir.file("card.Kelpt") + ": Permission denied\n");
    EXPECT_EQ(run.out, "");
}

// Ended by a signal (Ctrl-C, a closed terminal, a termination) while it
// converts: as the input is first read, and at the first thing that shows in
// the output's folder. The output's name holds the whole output or nothing,
// and nothing else is left beside it.
TEST_F(CardimageFilesTest, SignalDuringAConversionLeavesNoPartOfTheOutput) {
    const std::vector<card::Block> blocks = patternBlocks(32768, 7);
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(blocks));
    writeWholeFile(dir.file("card.raw"), bytesOfBlocks(blocks));
    struct Conversion {
        const char* command;
        const char* input;
        std::vector<std::uint8_t> whole;
    };
    const std::vector<Conversion> conversions{{"to-raw", "card.Kelpt", readWholeFile(dir.file("card.raw"))},
                                              {"from-raw", "card.raw", readWholeFile(dir.file("card.Kelpt"))}};
    for (const Conversion& conversion : conversions) {
        for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
            for (const bool atTheOutput : {false, true}) {
                SCOPED_TRACE(std::string(conversion.command) + " " + ::strsignal(signal) +
                             (atTheOutput ? " at the output" : " at the input"));
                TempDir out;
                const std::string input = dir.file(conversion.input);
                FileWatch inputRead(input, IN_ACCESS);
                FileWatch outputFolder(out.path(), IN_CREATE | IN_MOVED_TO);
                TempDir errors;
                StartedRun run({conversion.command, input, out.file("output")}, {}, errors.file("err"));
                ASSERT_TRUE(atTheOutput ? outputFolder.nextName().has_value() : inputRead.nextName().has_value());
                // The conversion may have ended before the signal came.
                const int exitCode = run.endWith(signal);
                EXPECT_TRUE(exitCode == 128 + signal || (atTheOutput && exitCode == 0)) << exitCode;

                for (const auto& entry : fs::directory_iterator(out.path())) {
                    EXPECT_EQ(entry.path().filename(), "output") << "left behind";
                    EXPECT_TRUE(readWholeFile(entry.path()) == conversion.whole) << "the output is cut short";
                }
                // While the output is being made, the line says whether it
                // was put under its name; before and after, the signal ends
                // the run as ever, without a word.
                const std::vector<std::uint8_t> said = readWholeFile(errors.file("err"));
                const std::string line(said.begin(), said.end());
                const std::string by = std::string("cardimage: interrupted by ") +
                                       (signal == SIGINT ? "Ctrl-C (SIGINT)" : signal == SIGHUP ? "a closed terminal (SIGHUP)"
                                                                                                : "a termination (SIGTERM)");
                if (exitCode == 0) {
                    EXPECT_EQ(line, "");
                } else if (fs::exists(out.file("output")) && !line.empty()) {
                    EXPECT_EQ(line, by + " as the conversion ended: " + out.file("output") + " is whole\n");
                } else if (!line.empty()) {
                    EXPECT_EQ(line, by + ": " + out.file("output") +
                                        " was not made; what was under its name before is still there\n");
                }
            }
        }
    }
}

// A script that reads the results learns when they were lost.
TEST_F(CardimageFilesTest, ResultsThatStandardOutputCannotTakeAreAFailure) {
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(4)));
    writeWholeFile(dir.file("card.raw"), bytesOfBlocks(patternBlocks(4)));
    const std::vector<std::vector<std::string>> commands{{"info", dir.file("card.Kelpt")},
                                                         {"info", "--json", dir.file("card.Kelpt")},
                                                         {"to-raw", dir.file("card.Kelpt"), dir.file("out.raw")},
                                                         {"from-raw", dir.file("card.raw"), dir.file("out.Kelpt")}};
    for (const auto& arguments : commands) {
        const PipedRun run = runWithOutputTo("/dev/full", arguments);
        EXPECT_EQ(run.exitCode, 1) << testing::PrintToString(arguments);
        EXPECT_EQ(run.err, "cardimage: the results could not be written to standard output\n");
    }
}

TEST_F(CardimageFilesTest, ExitStatusTwoForUsageErrorsAndZeroForHelp) {
    const std::vector<std::vector<std::string>> usageErrors{
        {}, {"unknown"}, {"info"}, {"dump", "E"}, {"write", "a.Kelpt"}, {"to-raw", "a"}, {"info", "--bogus", "a"},
        {"list", "extra"}, {"help", "frob"}, {"probe"}, {"probe", "--bogus", "E"}};
    for (const auto& arguments : usageErrors) {
        const PipedRun run = runPiped(arguments);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
    for (const std::string command : {"", "list", "info", "dump", "write", "to-raw", "from-raw", "probe"}) {
        std::vector<std::string> arguments;
        if (!command.empty()) arguments.push_back(command);
        arguments.push_back("--help");
        const PipedRun run = runPiped(arguments);
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_NE(run.out.find("Usage: cardimage"), std::string::npos) << run.out;
        // `help` and `help CMD` as people type them: the same text.
        std::vector<std::string> typed{"help"};
        if (!command.empty()) typed.push_back(command);
        const PipedRun asked = runPiped(typed);
        EXPECT_EQ(asked.exitCode, 0) << command;
        EXPECT_EQ(asked.out, run.out) << command;
    }
}

// Each command's own help ends with an example of that command and the exit
// statuses it can end with: those of a signal only where a signal is said.
TEST_F(CardimageFilesTest, EachCommandsHelpEndsWithItsExampleAndExitStatuses) {
    const std::string statuses = "Exit status: 0 done, 1 refused or failed, 2 usage error";
    const std::string signals = ", 129, 130 or 143 ended by a hangup, Ctrl-C or a termination (128 + the signal)";
    for (const std::string command : {"list", "info", "dump", "write", "verify", "to-raw", "from-raw"}) {
        SCOPED_TRACE(command);
        const PipedRun run = runPiped({"help", command});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("\nExample: cardimage " + command + " "), std::string::npos) << run.out;
        const bool interruptible = command == "dump" || command == "write" || command == "verify";
        EXPECT_TRUE(run.out.ends_with("\n" + statuses + (interruptible ? signals : "") + ". See cardimage(1).\n"))
            << run.out;
    }
}

// A word that is no command is named as such, with the commands there are;
// --version tells the version alone.
TEST_F(CardimageFilesTest, AnUnknownCommandIsNamedAndTheVersionIsTold) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"frobnicate", "E"}, {"help", "frobnicate"}}) {
        const PipedRun unknown = runPiped(arguments);
        EXPECT_EQ(unknown.exitCode, 2);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err, "cardimage: frobnicate is no command of cardimage; its commands are list, info, dump, "
                               "write, verify, copy, to-raw, from-raw, probe (cardimage help COMMAND tells more)\n");
    }
    const PipedRun version = runPiped({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("cardimage ") + CARD_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

} // namespace
