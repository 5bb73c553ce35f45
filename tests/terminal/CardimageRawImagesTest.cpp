// Images as other tools make them, on loop cards (see CardimageCardTest): a
// raw card image refused with the way on, then written and verified with
// --raw, plain or packed; packings the program does not unpack named; the
// .sha256 forms sha256sum writes; a dump packed by its name's ending, and no
// stale checksum file beside a dump. The fixtures come from the tools
// themselves, and the card's bytes are compared by cmp.

#include "core/image/ImageHeader.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/OwnedFd.h"
#include "tests/support/PackedBytes.h"
#include "tests/support/TempDir.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace cardtest;

constexpr std::uint64_t kCardBlocks = 3446;
constexpr const char* kHeaderFailed = "ERROR: image header failed (iCheck & iLastBlock)\n";

std::vector<std::uint8_t> rawBytesOf(const std::vector<card::Block>& blocks) {
    std::vector<std::uint8_t> bytes;
    for (const card::Block& block : blocks) bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

std::string textOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class CardimageRawImagesTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        card.emplace(LoopCard::Options{.blocks = kCardBlocks});
        FakeSysfs::Disk disk;
        disk.name = card->deviceName();
        sysfs.emplace(std::vector<FakeSysfs::Disk>{disk});
    }

    PipedRun run(const std::vector<std::string>& arguments) const {
        return runPiped(arguments, {{"CARDIMAGE_SYSFS_ROOT", sysfs->root().string()}});
    }
    // A shell command run in the test's folder: its exit status.
    int shell(const std::string& command) const {
        const int status = std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A raw card image of `blocks` blocks whose first bytes form no header.
    std::string rawImage(const std::string& name, std::size_t blocks, std::uint32_t seed = 5) const {
        const std::vector<std::uint8_t> bytes = rawBytesOf(patternBlocks(blocks, seed));
        const auto first = std::span(bytes).first<card::kHeaderSize>();
        EXPECT_FALSE(card::ImageHeader::decode(first).isValid());
        writeWholeFile(dir.file(name), bytes);
        return dir.file(name);
    }
    // The card's first `bytes` bytes are the file's: cmp's own judgement.
    bool cardBegins(const std::string& file) const {
        const auto size = std::filesystem::file_size(file);
        return shell("cmp -n " + std::to_string(size) + " '" + file + "' " + card->devicePath()) == 0;
    }

    TempDir dir;
    std::optional<LoopCard> card;
    std::optional<FakeSysfs> sysfs;
};

std::string rawHint(const std::string& path) {
    return "cardimage: " + path +
           " has no image header and looks like a raw card image: give --raw to take it as one, or make an image of "
           "it with cardimage from-raw\n";
}

// Refused as every other writer's raw image was, with the way on; taken with
// --raw, the card's start written last as for any image; found on the card,
// and found different where it is.
TEST_F(CardimageRawImagesTest, RawImageIsRefusedWithTheWayOnThenWrittenAndVerifiedWithRaw) {
    const std::string raw = rawImage("card.img", kCardBlocks);
    const std::vector<std::uint8_t> before = card->contents();

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"write", "--yes", raw, "E"}, std::vector<std::string>{"verify", raw, "E"}}) {
        SCOPED_TRACE(arguments.front());
        const PipedRun refused = run(arguments);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, kHeaderFailed + rawHint(raw));
    }
    EXPECT_EQ(card->contents(), before);

    const PipedRun written = run({"write", "--yes", "--raw", raw, "E"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "done\n");
    EXPECT_EQ(written.err, "");
    // The image fills the card: cmp compares every byte of both.
    EXPECT_EQ(shell("cmp card.img " + card->devicePath()), 0);

    const PipedRun verified = run({"verify", "--raw", raw, "E"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, "done\n");

    const OwnedFd device(::open(card->devicePath().c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(device.get(), 0);
    const std::array<std::uint8_t, 1> changed{0xA5};
    std::vector<std::uint8_t> file = readWholeFile(raw);
    ASSERT_NE(file[2000 * card::kBlockSize + 17], changed[0]);
    ASSERT_EQ(::pwrite(device.get(), changed.data(), 1, 2000 * card::kBlockSize + 17), 1);
    ASSERT_EQ(::fsync(device.get()), 0);
    const PipedRun differs = run({"verify", "--raw", raw, "E"});
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_EQ(differs.out, "");
    EXPECT_EQ(differs.err, "MMC ERROR: card differs from image at block 2000\n");
}

// A raw image packed by zstd, xz or gzip unpacks as it is written, with its
// .sha256 (made by sha256sum over the packed file) checked; onto two cards too.
TEST_F(CardimageRawImagesTest, PackedRawImageIsWrittenAndVerifiedAsItUnpacks) {
    const std::string raw = rawImage("card.img", 3000);
    const std::vector<std::uint8_t> plain = readWholeFile(raw);
    const struct {
        const char* tool;
        const char* ending;
    } packings[] = {{"zstd -q -c", ".zst"}, {"xz -q -c", ".xz"}, {"gzip -n -c", ".gz"}};
    std::uint32_t seed = 40;
    for (const auto& packing : packings) {
        SCOPED_TRACE(packing.tool);
        // A card that held something else before.
        ASSERT_EQ(run({"write", "--yes", "--raw", rawImage("other.img", 3000, ++seed), "E"}).exitCode, 0);
        const std::string name = std::string("card.img") + packing.ending;
        writeWholeFile(dir.file(name), packedBy(packing.tool, plain));
        ASSERT_EQ(shell("sha256sum " + name + " > " + name + ".sha256"), 0);

        const PipedRun written = run({"write", "--yes", "--raw", dir.file(name), "E"});
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(written.out, "done\n");
        EXPECT_TRUE(cardBegins(raw));
        const PipedRun verified = run({"verify", "--raw", dir.file(name), "E"});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
        EXPECT_EQ(verified.out, "done\n");
    }
}

// Onto several cards at once, the raw image packed by xz and read and
// unpacked once; a card too small for it refused before any is written.
TEST_F(CardimageRawImagesTest, RawImageGoesOntoSeveralCardsAtOnce) {
    const std::string raw = rawImage("card.img", 3000);
    writeWholeFile(dir.file("card.img.xz"), packedBy("xz -q -c", readWholeFile(raw)));
    LoopCard second({.blocks = 8192});
    LoopCard small({.blocks = 2048});
    FakeSysfs::Disk firstDisk, secondDisk, smallDisk;
    firstDisk.name = card->deviceName();
    secondDisk.name = second.deviceName();
    smallDisk.name = small.deviceName();
    const FakeSysfs cards({firstDisk, secondDisk, smallDisk});
    const Environment environment{{"CARDIMAGE_SYSFS_ROOT", cards.root().string()}};

    const PipedRun written =
        runPiped({"write", "--yes", "--raw", dir.file("card.img.xz"), card->devicePath(), second.devicePath()},
                 environment);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, card->devicePath() + ": done\n" + second.devicePath() + ": done\n");
    EXPECT_EQ(written.err, "");
    EXPECT_TRUE(cardBegins(raw));
    EXPECT_EQ(shell("cmp -n " + std::to_string(std::filesystem::file_size(raw)) + " card.img " + second.devicePath()), 0);

    const std::vector<std::uint8_t> smallBefore = small.contents();
    const PipedRun refused =
        runPiped({"write", "--yes", "--raw", raw, second.devicePath(), small.devicePath()}, environment);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, small.devicePath() + ": ERROR: image larger than MMC card\ncardimage: " + small.devicePath() +
                               ": the image holds 3000 blocks (1.5 MB), the card 2048 blocks (1.0 MB)\n");
    EXPECT_EQ(small.contents(), smallBefore);
}

// What --raw refuses before the card is touched, each named: a size that is
// no whole number of blocks, plain or packed; more than the card holds; an
// archive.
TEST_F(CardimageRawImagesTest, RawImagesThatCannotGoOntoTheCardAreRefused) {
    const std::vector<std::uint8_t> before = card->contents();
    std::vector<std::uint8_t> cut = readWholeFile(rawImage("whole.img", 3000));
    cut.resize(cut.size() - 412);
    writeWholeFile(dir.file("cut.img"), cut);
    writeWholeFile(dir.file("cut.img.zst"), packedBy("zstd -q -c", cut));
    rawImage("large.img", kCardBlocks + 1);
    ASSERT_EQ(shell("bzip2 -k whole.img"), 0);

    const struct {
        const char* image;
        std::string err;
    } rows[] = {
        {"cut.img", "ERROR: raw image is not a whole number of 512-byte blocks (1535588 bytes)\n"},
        {"cut.img.zst", "ERROR: raw image is not a whole number of 512-byte blocks (1535588 bytes)\n"},
        // 3447 blocks are 1,764,864 bytes, the card's 3446 1,764,352.
        {"large.img", "ERROR: image larger than MMC card\n"
                      "cardimage: the image holds 3447 blocks (1.8 MB), the card 3446 blocks (1.8 MB)\n"},
        {"whole.img.bz2", "ERROR: raw image is an archive or packed in a way cardimage does not unpack\n"
                          "cardimage: " + dir.file("whole.img.bz2") +
                          " is packed with bzip2, which cardimage does not unpack: unpack it first (bunzip2)\n"},
    };
    for (const auto& row : rows) {
        for (const char* command : {"write", "verify"}) {
            SCOPED_TRACE(std::string(command) + " " + row.image);
            std::vector<std::string> arguments{command, "--raw", dir.file(row.image), "E"};
            if (std::string(command) == "write") arguments.insert(arguments.begin() + 1, "--yes");
            const PipedRun refused = run(arguments);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, row.err);
        }
    }
    EXPECT_EQ(card->contents(), before);
}

// Archives and packings the program does not unpack, made by their own
// tools, named on the reason line; info prints no block count for them, nor
// for a raw image.
TEST_F(CardimageRawImagesTest, PackingsNotUnpackedAreNamed) {
    rawImage("card.img", 64);
    struct Row {
        const char* make;
        const char* file;
        std::string hint;
        const char* look;
    };
    const std::vector<Row> rows{
        {"true", "card.img", "has no image header and looks like a raw card image: give --raw to take it as one, or "
                             "make an image of it with cardimage from-raw", "raw"},
        {"bzip2 -k card.img", "card.img.bz2", "is packed with bzip2, which cardimage does not unpack: unpack it first (bunzip2)", "bzip2"},
        {"lz4 -q card.img card.img.lz4", "card.img.lz4", "is packed with lz4, which cardimage does not unpack: unpack it first (unlz4)", "lz4"},
        {"zip -q card.zip card.img", "card.zip", "is a zip archive, which cardimage does not unpack: unpack it first (unzip)", "zip"},
        {"tar -cf card.tar card.img", "card.tar", "is a tar archive, which cardimage does not unpack: unpack it first (tar -xf)", "tar"},
        {"7zz a -bd -y card.7z card.img > /dev/null", "card.7z", "is a 7z archive, which cardimage does not unpack: unpack it first (7z x)", "7z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        if (std::string(row.make).starts_with("7zz") && shell("command -v 7zz > /dev/null") != 0) {
            ADD_FAILURE() << "7zz (Debian's 7zip) is missing: scripts/install-deps.sh test installs it";
            continue;
        }
        ASSERT_EQ(shell(row.make), 0);
        const std::string path = dir.file(row.file);

        const PipedRun refused = run({"write", "--yes", path, "E"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, kHeaderFailed + ("cardimage: " + path + " " + row.hint + "\n"));

        const std::size_t size = std::filesystem::file_size(path);
        const PipedRun info = run({"info", path});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_EQ(info.out, "image:    " + path + " (" + std::to_string(size) + " bytes)\n" +
                                "header:   image header failed (iCheck & iLastBlock)\n" + "hint:     " + path + " " +
                                row.hint + "\n");
        const PipedRun json = run({"info", "--json", path});
        EXPECT_EQ(json.out, "{\"image\": \"" + path + "\", \"file_bytes\": " + std::to_string(size) +
                                ", \"blocks\": null, \"size_text\": null, \"eprom_128k\": false, \"header_holds\": "
                                "false, \"header_failure\": \"image header failed (iCheck & iLastBlock)\", "
                                "\"looks_like\": \"" + row.look + "\", \"image_bytes\": null, \"complete\": false, "
                                "\"missing_blocks\": null}\n");
    }
}

// The .sha256 forms sha256sum writes, each made by it: its plain line, the
// digest alone, --tag's line; a mismatch names both digests.
TEST_F(CardimageRawImagesTest, ChecksumFilesInEveryFormSha256sumWrites) {
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(2000, 9)));
    writeWholeFile(dir.file("other.Kelpt"), imageFileOf(patternBlocks(2000, 10)));
    const struct {
        const char* form;
        const char* make;
    } forms[] = {
        {"plain", "sha256sum card.Kelpt > card.Kelpt.sha256"},
        {"digest alone", "sha256sum card.Kelpt | cut -c1-64 > card.Kelpt.sha256"},
        {"digest alone, no line end", "sha256sum card.Kelpt | head -c 64 > card.Kelpt.sha256"},
        {"--tag", "sha256sum --tag card.Kelpt > card.Kelpt.sha256"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        ASSERT_EQ(shell(form.make), 0);
        const PipedRun written = run({"write", "--yes", dir.file("card.Kelpt"), "E"});
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(written.out, "done\n");
        const PipedRun verified = run({"verify", dir.file("card.Kelpt"), "E"});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
    }

    const auto digestOf = [&](const std::string& name) {
        EXPECT_EQ(shell("sha256sum " + name + " | cut -c1-64 > " + name + ".digest"), 0);
        return textOf(readWholeFile(dir.file(name + ".digest"))).substr(0, 64);
    };
    const std::string named = digestOf("other.Kelpt");
    const std::string found = digestOf("card.Kelpt");
    for (const char* make : {"sha256sum --tag other.Kelpt | sed 's/other/card/' > card.Kelpt.sha256",
                             "sha256sum other.Kelpt | cut -c1-64 > card.Kelpt.sha256"}) {
        SCOPED_TRACE(make);
        ASSERT_EQ(shell(make), 0);
        const PipedRun refused = run({"write", "--yes", dir.file("card.Kelpt"), "E"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, "ERROR: image file does not match its .sha256 checksum\n"
                               "cardimage: the .sha256 file names " + named + ", the image's bytes give " + found + "\n");
    }
}

// Without a packing option the dump packs as the name's ending says, each
// checked by the format's own tool; an option against the ending is refused
// before the card is read.
TEST_F(CardimageRawImagesTest, DumpPacksByTheNamesEnding) {
    const std::string expected = textOf(imageFileOf(card->contents()));
    const struct {
        const char* name;
        const char* test;
        const char* unpack;
    } rows[] = {
        {"dump.Kelpt.zst", "zstd -q -t", "zstd -q -d -c"},
        {"dump.Kelpt.xz", "xz -t", "xz -d -c"},
        {"dump.Kelpt.gz", "gzip -t", "gzip -d -c"},
        {"dump.Kelpt.ZST", "zstd -q -t", "zstd -q -d -c"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PipedRun dumped = run({"dump", "E", dir.file(row.name)});
        EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
        EXPECT_EQ(dumped.out, "done\n");
        EXPECT_EQ(shell(std::string(row.test) + " " + row.name), 0);
        EXPECT_EQ(shell(std::string(row.unpack) + " " + row.name + " > unpacked.Kelpt"), 0);
        EXPECT_EQ(textOf(readWholeFile(dir.file("unpacked.Kelpt"))), expected);
    }

    const PipedRun contradicted = run({"dump", "--xz", "E", dir.file("other.Kelpt.zst")});
    EXPECT_EQ(contradicted.exitCode, 1);
    EXPECT_EQ(contradicted.out, "");
    EXPECT_EQ(contradicted.err, "ERROR: " + dir.file("other.Kelpt.zst") +
                                    " is named for zstd, but --xz packs it with xz: give --zstd, or no packing option\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.Kelpt.zst")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.Kelpt.zst_t")));

    // Agreeing, and a name with no packing's ending, are as asked.
    EXPECT_EQ(run({"dump", "--gzip", "E", dir.file("agreed.Kelpt.gz")}).exitCode, 0);
    EXPECT_EQ(shell("gzip -t agreed.Kelpt.gz"), 0);
    EXPECT_EQ(run({"dump", "E", dir.file("plain.Kelpt")}).exitCode, 0);
    EXPECT_EQ(textOf(readWholeFile(dir.file("plain.Kelpt"))), expected);
}

// A dump over an image with its .sha256 leaves no stale pair: replaced with
// --sha256, gone without it, so that the next verify takes the new image; a
// .sha256 that names other files only stays.
TEST_F(CardimageRawImagesTest, DumpOverAnImageLeavesNoStaleChecksumFile) {
    const std::string image = dir.file("x.Kelpt.zst");
    ASSERT_EQ(run({"dump", "--zstd", "--sha256", "E", image}).exitCode, 0);
    ASSERT_EQ(shell("sha256sum -c --status x.Kelpt.zst.sha256"), 0);
    // The card changes, and is dumped again over the same name.
    ASSERT_EQ(run({"write", "--yes", "--raw", rawImage("new.img", 2000), "E"}).exitCode, 0);

    // Without --zstd: packed as the name says, as the earlier one was.
    const PipedRun dumped = run({"dump", "E", image});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_EQ(dumped.out, "done\n");
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(shell("zstd -q -t x.Kelpt.zst"), 0);
    EXPECT_FALSE(std::filesystem::exists(image + ".sha256"));
    const PipedRun verified = run({"verify", image, "E"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, "done\n");

    ASSERT_EQ(run({"dump", "--sha256", "E", image}).exitCode, 0);
    ASSERT_EQ(run({"write", "--yes", "--raw", rawImage("newer.img", 2000, 77), "E"}).exitCode, 0);
    ASSERT_EQ(run({"dump", "--sha256", "E", image}).exitCode, 0);
    EXPECT_EQ(shell("sha256sum -c --status x.Kelpt.zst.sha256"), 0);

    ASSERT_EQ(shell("sha256sum new.img newer.img > x.Kelpt.zst.sha256"), 0);
    const std::vector<std::uint8_t> others = readWholeFile(image + ".sha256");
    ASSERT_EQ(run({"dump", "E", image}).exitCode, 0);
    EXPECT_EQ(readWholeFile(image + ".sha256"), others);
}

} // namespace
