// cardimage on real block devices: loop cards that a sysfs tree of the test's
// own shows as removable disks (CARDIMAGE_SYSFS_ROOT), run as a program with
// its streams on pipes or on a pseudo-terminal; what ends up on the card and
// in the files, and what the terminal shows.

#include "core/card/linux/KernelNameOrder.h"
#include "core/image/ImageHeader.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/FaultyCard.h"
#include "tests/support/LoopCard.h"
#include "tests/support/OwnedFd.h"
#include "tests/support/PackedBytes.h"
#include "tests/support/TempDir.h"
#include "tests/terminal/FileWatch.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sstream>
#include <span>
#include <stdexcept>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace cardtest;

constexpr std::uint64_t kCardBlocks = 3446;

class CardimageCardTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        card.emplace(LoopCard::Options{.blocks = kCardBlocks});
        FakeSysfs::Disk disk;
        disk.name = card->deviceName();
        sysfs.emplace(std::vector<FakeSysfs::Disk>{disk});
    }

    Environment environment() const { return {{"CARDIMAGE_SYSFS_ROOT", sysfs->root().string()}}; }
    PipedRun run(const std::vector<std::string>& arguments, const std::string& input = "") const {
        return runPiped(arguments, environment(), input);
    }
    std::string imageOf(const std::vector<card::Block>& blocks) const {
        writeWholeFile(dir.file("card.Kelpt"), imageFileOf(blocks));
        return dir.file("card.Kelpt");
    }

    TempDir dir;
    std::optional<LoopCard> card;
    std::optional<FakeSysfs> sysfs;
};

TEST_F(CardimageCardTest, ListsEachLetterWithTheDropDownsDescription) {
    const PipedRun listed = run({"list"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "E: " + card->deviceName() + ", 1.8 MB\n");
}

TEST_F(CardimageCardTest, DumpsTheWholeCardByLetterOrByDevicePath) {
    for (const std::string& drive : {std::string("E"), std::string("e"), card->devicePath()}) {
        SCOPED_TRACE(drive);
        const PipedRun dumped = run({"dump", drive, dir.file("dump.Kelpt")});

        EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
        EXPECT_EQ(dumped.out, "done\n");
        // Nothing but the result when standard error is no terminal.
        EXPECT_EQ(dumped.err, "");
        EXPECT_EQ(readWholeFile(dir.file("dump.Kelpt")), imageFileOf(card->contents()));
    }
}

// With --sha256 the dump also leaves the image's checksum file, which
// sha256sum itself takes, plain or packed, replacing a stale one; where none
// can be made the image is whole all the same and the run fails.
TEST_F(CardimageCardTest, DumpWithSha256LeavesAChecksumFileThatSha256sumTakes) {
    const auto sha256sumTakes = [&](const std::string& name) {
        return std::system(("cd '" + dir.path().string() + "' && sha256sum -c --status '" + name + ".sha256'").c_str()) ==
               0;
    };
    for (const std::vector<std::string>& packing : {std::vector<std::string>{}, std::vector<std::string>{"--zstd"}}) {
        const std::string name = packing.empty() ? "dump.Kelpt" : "dump.Kelpt.zst";
        SCOPED_TRACE(name);
        writeWholeFile(dir.file(name + ".sha256"), {'s', 't', 'a', 'l', 'e', '\n'});
        std::vector<std::string> arguments{"dump", "--sha256"};
        arguments.insert(arguments.end(), packing.begin(), packing.end());
        arguments.insert(arguments.end(), {"E", dir.file(name)});
        const PipedRun dumped = run(arguments);
        EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
        EXPECT_EQ(dumped.out, "done\n");
        EXPECT_TRUE(sha256sumTakes(name));
        const std::vector<std::uint8_t> line = readWholeFile(dir.file(name + ".sha256"));
        EXPECT_TRUE(std::string(line.begin(), line.end()).ends_with("  " + name + "\n"));
    }
    EXPECT_EQ(readWholeFile(dir.file("dump.Kelpt")), imageFileOf(card->contents()));

    std::filesystem::create_directory(dir.file("folder.Kelpt.sha256"));
    const PipedRun refused = run({"dump", "--sha256", "E", dir.file("folder.Kelpt")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "ERROR: the .sha256 file beside the image cannot be written\ncardimage: " +
                               dir.file("folder.Kelpt.sha256") + ": Is a directory\n");
    EXPECT_EQ(readWholeFile(dir.file("folder.Kelpt")), imageFileOf(card->contents()));
}

TEST_F(CardimageCardTest, WritesTheImageWhenToldToByYes) {
    const std::vector<std::uint8_t> before = card->contents();
    const auto blocks = patternBlocks(3000, 21);

    const PipedRun written = run({"write", "--yes", imageOf(blocks), card->devicePath()});

    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "done\n");
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(card->contents(), cardAfterWrite(before, blocks));
}

TEST_F(CardimageCardTest, ResultsThatStandardOutputCannotTakeAreAFailure) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"dump", "E", dir.file("dump.Kelpt")}}) {
        const PipedRun run = runWithOutputTo("/dev/full", arguments, environment());
        EXPECT_EQ(run.exitCode, 1) << arguments.front();
        EXPECT_EQ(run.err, "cardimage: the results could not be written to standard output\n");
    }
}

// Bytes put onto the card behind the program's back, through the device.
void writeToCard(const LoopCard& card, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const OwnedFd device(::open(card.devicePath().c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(device.get(), 0);
    ASSERT_EQ(::pwrite(device.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(device.get()), 0);
}

// One block of the card changed behind the image's back.
void changeCardBlock(const LoopCard& card, std::uint64_t block) {
    card::Block changed{};
    changed.fill(0x5A);
    writeToCard(card, block * card::kBlockSize, changed);
}

// The card's first bytes a header that checks out, announcing the whole
// blocks after it: a raw dump of the card then reads as an image too, so
// that only its stream's own end can show one cut short.
void startWithAHeader(const LoopCard& card, std::uint64_t cardBlocks) {
    writeToCard(card, 0, card::ImageHeader::forBlockCount(static_cast<std::int32_t>(cardBlocks - 1)).encode());
}

// The line below a header that fails its check: the file looks like a raw card image.
std::string rawImageHint(const std::string& path) {
    return "cardimage: " + path +
           " has no image header and looks like a raw card image: give --raw to take it as one, or make an image of "
           "it with cardimage from-raw\n";
}

// The file's SHA-256 as sha256sum itself gives it.
std::string digestBySha256sum(const std::string& file) {
    std::FILE* pipe = ::popen(("sha256sum '" + file + "'").c_str(), "r");
    if (!pipe) throw std::runtime_error("sha256sum did not start");
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    if (got != 64) throw std::runtime_error("sha256sum gave no digest for " + file);
    return digest;
}

// The line below a checksum mismatch: both digests.
std::string mismatchLine(const std::string& named, const std::string& imageFile) {
    return "cardimage: the .sha256 file names " + named + ", the image's bytes give " + digestBySha256sum(imageFile) +
           "\n";
}

TEST_F(CardimageCardTest, VerifyComparesTheCardWithTheImageAndChangesNothing) {
    const auto blocks = patternBlocks(3000, 21);
    const std::string image = imageOf(blocks);
    ASSERT_EQ(run({"write", "--yes", image, "E"}).exitCode, 0);

    const PipedRun same = run({"verify", image, "E"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "done\n");
    EXPECT_EQ(same.err, "");

    changeCardBlock(*card, 2500);
    const std::vector<std::uint8_t> changed = card->contents();
    const PipedRun differs = run({"verify", image, card->devicePath()});
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_EQ(differs.out, "");
    EXPECT_EQ(differs.err, "MMC ERROR: card differs from image at block 2500\n");
    EXPECT_EQ(card->contents(), changed);

    auto badCheck = imageFileOf(blocks);
    badCheck[4] ^= 1;
    writeWholeFile(dir.file("bad.Kelpt"), badCheck);
    const PipedRun refused = run({"verify", dir.file("bad.Kelpt"), "E"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "ERROR: image header failed (iCheck & iLastBlock)\n" + rawImageHint(dir.file("bad.Kelpt")));
}

// A small backup: the packed dump is the card's image to the format's own
// tool, and goes back onto the card, and out as a raw image, as it is.
TEST_F(CardimageCardTest, PackedDumpIsTheCardsImageAndGoesBackOntoTheCard) {
    struct Packing {
        const char* option;
        const char* name;
        const char* unpack;
    };
    const std::vector<std::uint8_t> original = card->contents();
    for (const Packing& packing : {Packing{"--zstd", "card.Kelpt.zst", "zstd -d -q -c"},
                                   Packing{"--xz=1", "card.Kelpt.xz", "xz -d -c"},
                                   Packing{"--gzip", "card.Kelpt.gz", "gzip -d -c"}}) {
        SCOPED_TRACE(packing.option);
        const std::string image = dir.file(packing.name);

        const PipedRun dumped = run({"dump", packing.option, "E", image});
        EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
        EXPECT_EQ(dumped.out, "done\n");
        EXPECT_EQ(dumped.err, "");
        EXPECT_TRUE(packedBy(packing.unpack, readWholeFile(image)) == imageFileOf(original));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.ends_with("_t") || name.starts_with(".")) << name << " left behind";
        }

        changeCardBlock(*card, 1000);
        const PipedRun written = run({"write", "--yes", image, "E"});
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_TRUE(card->contents() == original) << "the card is not as it was dumped";

        const PipedRun raw = run({"to-raw", image, dir.file("card.raw")});
        EXPECT_EQ(raw.exitCode, 0) << raw.err;
        EXPECT_TRUE(readWholeFile(dir.file("card.raw")) == original);
    }
}

// An image packed by zstd, xz or gzip goes onto the card as the plain image
// would, whatever its name; verify reads it the same way, and a difference is
// named at its block, which the read back finds by decoding the image again.
TEST_F(CardimageCardTest, WritesAndVerifiesACompressedImage) {
    struct Packing {
        const char* command;
        const char* name;
    };
    const auto blocks = patternBlocks(3000, 23);
    for (const Packing& packing : {Packing{"zstd -q -c", "card.Kelpt.zst"}, Packing{"xz -c", "card.Kelpt.xz"},
                                   Packing{"gzip -c", "card-image"}}) {
        SCOPED_TRACE(packing.command);
        const std::vector<std::uint8_t> before = card->contents();
        const std::string image = dir.file(packing.name);
        writeWholeFile(image, packedBy(packing.command, imageFileOf(blocks)));
        // sha256sum's own line for it: the write checks it and goes on.
        const std::string checksum = "cd '" + dir.path().string() + "' && sha256sum " + packing.name + " > " +
                                     packing.name + ".sha256";
        ASSERT_EQ(std::system(checksum.c_str()), 0);

        const PipedRun written = run({"write", "--yes", image, "E"});
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(written.out, "done\n");
        EXPECT_EQ(written.err, "");
        EXPECT_TRUE(card->contents() == cardAfterWrite(before, blocks));

        const PipedRun same = run({"verify", image, "E"});
        EXPECT_EQ(same.exitCode, 0) << same.err;
        EXPECT_EQ(same.out, "done\n");

        changeCardBlock(*card, 2500);
        const PipedRun differs = run({"verify", image, "E"});
        EXPECT_EQ(differs.exitCode, 1);
        EXPECT_EQ(differs.out, "");
        EXPECT_EQ(differs.err, "MMC ERROR: card differs from image at block 2500\n");
    }
}

// A damaged stream is no image that ends early: the write stops at the
// damaged block, after the blocks before it, and is not done.
TEST_F(CardimageCardTest, DamagedCompressedImageStopsTheWriteAtItsBlock) {
    const auto blocks = patternBlocks(3000, 24);
    const std::vector<std::uint8_t> before = card->contents();
    const std::vector<std::uint8_t> soundPart = imageFileOf(blocks);
    writeWholeFile(dir.file("card.Kelpt.zst"),
                   joined(packedBy("zstd -q -c", {soundPart.begin(), soundPart.begin() + 8 + 1200 * 512}),
                          std::vector<std::uint8_t>(64, 0xA5)));

    const PipedRun written = run({"write", "--yes", dir.file("card.Kelpt.zst"), "E"});
    EXPECT_EQ(written.exitCode, 1);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "ERROR: error 5 reading image file at block 1200\ncardimage: Input/output error\n");
    // Stopped within the card's first MiB, which a write gives the card
    // last: the card as it was but for that MiB, blanked before the probe.
    std::vector<std::uint8_t> blankStarted = before;
    std::fill_n(blankStarted.begin(), 2048 * card::kBlockSize, std::uint8_t{0});
    EXPECT_TRUE(card->contents() == blankStarted) << "the card was written";
}

// A plain image of 35,615 blocks begins with gzip's magic bytes; its header
// holds, and it goes onto the card as the plain image it is.
TEST_F(CardimageCardTest, PlainImageBeginningWithGzipsMagicIsWritten) {
    card.emplace(LoopCard::Options{.blocks = 36000, .randomContents = false});
    FakeSysfs::Disk disk;
    disk.name = card->deviceName();
    sysfs.emplace(std::vector<FakeSysfs::Disk>{disk});
    const auto blocks = patternBlocks(35615, 13);
    writeWholeFile(dir.file("card.raw"), bytesOfBlocks(blocks));
    ASSERT_EQ(run({"from-raw", dir.file("card.raw"), dir.file("card.Kelpt")}).exitCode, 0);

    const std::vector<std::uint8_t> before = card->contents();
    const PipedRun written = run({"write", "--yes", dir.file("card.Kelpt"), "E"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "done\n");
    EXPECT_TRUE(card->contents() == cardAfterWrite(before, blocks));
}

// Images damaged as the world damages them (a flipped byte, a cut end),
// first refused by their format's own tool. Every announced block may come
// out of them; the stream's check after the last one fails. Never "done",
// and the card's first MiB, which a write gives the card last, stays blank.
TEST_F(CardimageCardTest, DamagedCompressedImagesAreNeverDone) {
    using Bytes = std::vector<std::uint8_t>;
    const auto blocks = patternBlocks(3000, 25);
    const Bytes plain = imageFileOf(blocks);
    const auto flipped = [](Bytes bytes) {
        bytes[bytes.size() / 2] ^= 0x10;
        return bytes;
    };
    const auto cut = [](Bytes bytes, std::size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    struct Row {
        const char* name;
        const char* tester;
        Bytes image;
    };
    const std::vector<Row> rows{
        {"gzip, a byte flipped", "gzip -q -t", flipped(packedBy("gzip -c", plain))},
        {"xz, a byte flipped", "xz -q -t", flipped(packedBy("xz -c", plain))},
        {"zstd, a byte flipped", "zstd -q -t", flipped(packedBy("zstd -q -c", plain))},
        {"gzip, its trailer cut", "gzip -q -t", cut(packedBy("gzip -c", plain), 8)},
        {"xz, 20 bytes cut", "xz -q -t", cut(packedBy("xz -c", plain), 20)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string image = dir.file("card.Kelpt.packed");
        writeWholeFile(image, row.image);
        ASSERT_NE(std::system((std::string(row.tester) + " '" + image + "' 2>/dev/null").c_str()), 0)
            << "the format's tool takes it";

        const PipedRun written = run({"write", "--yes", image, "E"});
        EXPECT_EQ(written.exitCode, 1);
        EXPECT_EQ(written.out, "");
        EXPECT_TRUE(written.err.starts_with("ERROR: error 5 reading image file at block ")) << written.err;
        const Bytes onCard = card->contents();
        EXPECT_TRUE(std::all_of(onCard.begin(), onCard.begin() + 2048 * 512, [](std::uint8_t b) { return b == 0; }))
            << "the card's first MiB is not blank";

        const PipedRun verified = run({"verify", image, "E"});
        EXPECT_EQ(verified.exitCode, 1);
        EXPECT_EQ(verified.out, "");
        EXPECT_TRUE(verified.err.starts_with("ERROR: error 5 reading image file at block ")) << verified.err;
    }
}

// Every refusal comes before the card's file systems are unmounted: the image
// is looked at first.
TEST_F(CardimageCardTest, RefusalsLeaveTheCardAsItWasAndMounted) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> image; // nothing: no file of that name
        std::vector<std::string> options;
        std::string err;
        std::optional<std::string> checksum; // IMAGE.sha256 beside it
        // The digest the .sha256 names, below the mismatch with the image's, which sha256sum gives.
        std::optional<std::string> mismatchNamed = std::nullopt;
    };
    auto badCheck = imageFileOf(patternBlocks(8, 2));
    badCheck[4] ^= 1;
    // sha256sum's line for another image than the one beside it.
    const std::string otherDigestHex = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";
    const std::string otherDigest = otherDigestHex + "  IMAGE\n";
    const std::string hint = rawImageHint(dir.file("IMAGE"));
    const std::string tooLarge = "cardimage: the image holds 3447 blocks (1.8 MB), the card 3446 blocks (1.8 MB)\n";
    const std::vector<Case> cases{
        {"not confirmed from a pipe", imageFileOf(patternBlocks(8, 2)), {},
         "cardimage: not writing " + dir.file("IMAGE") + " onto E: " + card->deviceName() +
             ", 1.8 MB: there is no terminal to confirm it on; give --yes\n",
         std::nullopt},
        {"mistyped name", std::nullopt, {"--yes"},
         "ERROR: image file does not open\ncardimage: " + dir.file("IMAGE") + ": No such file or directory\n",
         std::nullopt},
        {"bad header", badCheck, {"--yes"}, "ERROR: image header failed (iCheck & iLastBlock)\n" + hint, std::nullopt},
        // 3447 blocks are 1,764,864 bytes, the card's 3446 1,764,352.
        {"larger than the card", imageFileOf(patternBlocks(kCardBlocks + 1, 2)), {"--yes"},
         "ERROR: image larger than MMC card\n" + tooLarge, std::nullopt},
        {"compressed, larger than the card", packedBy("zstd -q -c", imageFileOf(patternBlocks(kCardBlocks + 1, 2))),
         {"--yes"}, "ERROR: image larger than MMC card\n" + tooLarge, std::nullopt},
        {"compressed, bad header", packedBy("xz -c", badCheck), {"--yes"},
         "ERROR: image header failed (iCheck & iLastBlock)\n" + hint, std::nullopt},
        {"not what its .sha256 names", imageFileOf(patternBlocks(8, 2)), {"--yes"},
         "ERROR: image file does not match its .sha256 checksum\n", otherDigest, otherDigestHex},
        {"compressed, not what its .sha256 names", packedBy("gzip -c", imageFileOf(patternBlocks(8, 2))), {"--yes"},
         "ERROR: image file does not match its .sha256 checksum\n", otherDigest, otherDigestHex},
    };
    const MountedFileSystem mounted(card->devicePath(), "ext2");
    // Read-only, so that the file system itself writes nothing more to the
    // card (a sync anywhere on the machine would update its superblock).
    ASSERT_EQ(::mount(nullptr, mounted.mountPoint().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    ASSERT_TRUE(mounted.isMounted());
    const std::vector<std::uint8_t> before = card->contents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.file("IMAGE"));
        std::filesystem::remove(dir.file("IMAGE.sha256"));
        if (c.image) writeWholeFile(dir.file("IMAGE"), *c.image);
        if (c.checksum) writeWholeFile(dir.file("IMAGE.sha256"), {c.checksum->begin(), c.checksum->end()});
        std::vector<std::string> arguments{"write"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {dir.file("IMAGE"), "E"});
        const PipedRun refused = run(arguments, "y\n");

        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, c.err + (c.mismatchNamed ? mismatchLine(*c.mismatchNamed, dir.file("IMAGE")) : ""));
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(mounted.isMounted());
        EXPECT_TRUE(card->contents() == before);
    }
}

// A tmpfs of the test's own on a folder of its own, for as long as it lives:
// a disk that is full after `size`, or one mounted read-only.
class TmpfsFolder {
public:
    TmpfsFolder(const std::string& size, unsigned long flags) {
        const std::string options = "size=" + size;
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", flags, options.c_str()) != 0) {
            throw std::runtime_error("cannot mount a tmpfs on " + dir_.path().string());
        }
    }
    ~TmpfsFolder() { ::umount2(dir_.path().c_str(), MNT_DETACH); }
    TmpfsFolder(const TmpfsFolder&) = delete;
    TmpfsFolder& operator=(const TmpfsFolder&) = delete;

    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
};

// An image file the transfer cannot use is named on the line below the
// refusal, with what stands under its name or the system's reason: the
// dump's file that cannot be made, or that the disk runs out of room for,
// and the write's and the verify's image that does not open. The card stays
// as it was.
TEST_F(CardimageCardTest, ImageFilesThatCannotBeUsedAreNamedWithTheSystemsReason) {
    const TmpfsFolder readOnly("1m", MS_RDONLY);
    // Less than the card's 1,764,352 bytes; room for the card once, not for
    // the raw dump and the image beside it.
    const TmpfsFolder small("1m", 0);
    const TmpfsFolder once("2m", 0);
    std::filesystem::create_directory(dir.file("folder.Kelpt"));
    const std::string folder = dir.file("folder.Kelpt");
    const std::string missing = dir.file("none.Kelpt");
    const std::string notOpened = "ERROR: image file does not open\ncardimage: ";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"dump", "E", "/nonexist/x.Kelpt"}, notOpened + "/nonexist/x.Kelpt: No such file or directory\n"},
        {{"dump", "E", folder}, notOpened + folder + " is a folder, not a file\n"},
        {{"dump", "E", "/dev/null"}, notOpened + "/dev/null is not a regular file\n"},
        {{"dump", "E", readOnly.file("x.Kelpt")}, notOpened + readOnly.file("x.Kelpt") + ": Read-only file system\n"},
        {{"dump", "E", small.file("x.Kelpt")},
         "ERROR: write error\ncardimage: " + small.file("x.Kelpt") + ": No space left on device\n"},
        {{"dump", "E", once.file("x.Kelpt")},
         "ERROR: write error\ncardimage: " + once.file("x.Kelpt") + ": No space left on device\n"},
        {{"write", "--yes", missing, "E"}, notOpened + missing + ": No such file or directory\n"},
        {{"write", "--yes", folder, "E"}, notOpened + folder + " is a folder, not a file\n"},
        {{"write", "--yes", "/dev/zero", "E"}, notOpened + "/dev/zero is not a regular file\n"},
        {{"verify", missing, "E"}, notOpened + missing + ": No such file or directory\n"},
        {{"verify", folder, "E"}, notOpened + folder + " is a folder, not a file\n"},
    };
    const std::vector<std::uint8_t> before = card->contents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back() + " " + c.arguments[c.arguments.size() - 2]);
        const PipedRun run = this->run(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(card->contents() == before);
}

// A file system on the card held busy (a file open on it) is not unmounted,
// and the refusal names where it stays mounted.
TEST_F(CardimageCardTest, ABusyMountIsNamedByItsMountPoint) {
    const MountedFileSystem mounted(card->devicePath(), "ext2");
    ASSERT_EQ(::mount(nullptr, mounted.mountPoint().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const OwnedFd held(::open(mounted.mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(held.get(), 0);
    const std::vector<std::uint8_t> before = card->contents();

    const PipedRun write = run({"write", "--yes", imageOf(patternBlocks(8, 2)), "E"});

    EXPECT_EQ(write.exitCode, 1);
    EXPECT_EQ(write.out, "");
    EXPECT_EQ(write.err, "ERROR: MMC drive open error\ncardimage: a file system on the card could not be unmounted: "
                         "still mounted at " +
                             mounted.mountPoint().string() + "\n");
    EXPECT_TRUE(mounted.isMounted());
    EXPECT_TRUE(card->contents() == before);
}

// Something by the checksum file's name that cannot be read is no absent
// checksum: the write and the verify refuse the image, and the card stays.
TEST_F(CardimageCardTest, UnreadableChecksumFileIsARefusal) {
    const std::string image = imageOf(patternBlocks(100, 9));
    const std::string checksum = image + ".sha256";
    const std::vector<std::uint8_t> before = card->contents();
    struct Kind {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Kind> kinds{
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(checksum.c_str(), 0644), 0); }},
        {"a folder", [&] { std::filesystem::create_directory(checksum); }},
        {"a link leading nowhere", [&] { std::filesystem::create_symlink(dir.file("gone"), checksum); }},
        {"a device without end", [&] { std::filesystem::create_symlink("/dev/zero", checksum); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove_all(checksum);
        kind.make();
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"write", "--yes", image, "E"}, std::vector<std::string>{"verify", image, "E"}}) {
            SCOPED_TRACE(arguments.front());
            const PipedRun refused = run(arguments);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "ERROR: the .sha256 file beside the image cannot be read\n");
            EXPECT_TRUE(card->contents() == before);
        }
    }
    std::filesystem::remove_all(checksum);
}

// The checksum is of the bytes written: an image replaced, or changed where
// it lies, while the question waits is refused at its end, never "done",
// and the card's start stays blank.
TEST_F(CardimageCardTest, ImageChangedWhileTheQuestionWaitsIsNotWrittenAsChecked) {
    const auto blocks = patternBlocks(3000, 10);
    const std::string image = imageOf(blocks);
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && sha256sum card.Kelpt > card.Kelpt.sha256").c_str()), 0);
    const auto other = imageFileOf(patternBlocks(3000, 11));
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> changes{
        {"replaced by a rename", [&] {
             writeWholeFile(dir.file("other.Kelpt"), other);
             std::filesystem::rename(dir.file("other.Kelpt"), image);
         }},
        {"a byte changed in place", [&] {
             const OwnedFd file(::open(image.c_str(), O_WRONLY));
             const std::uint8_t changed = 0x5A ^ imageFileOf(blocks)[700000];
             ASSERT_EQ(::pwrite(file.get(), &changed, 1, 700000), 1);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        writeWholeFile(image, imageFileOf(blocks));
        const TerminalRun written =
            runOnTerminal({"write", image, "E"}, environment(), {{"[y/N]", "y\n"}}, change.make);
        EXPECT_EQ(written.exitCode, 1);
        EXPECT_NE(written.screen.find("ERROR: image file does not match its .sha256 checksum"), std::string::npos)
            << written.screen;
        EXPECT_EQ(written.screen.find("done"), std::string::npos) << written.screen;
        const std::vector<std::uint8_t> onCard = card->contents();
        EXPECT_TRUE(std::all_of(onCard.begin(), onCard.begin() + 2048 * 512, [](std::uint8_t b) { return b == 0; }))
            << "the card's first MiB is not blank";

        const PipedRun verified = run({"verify", image, "E"});
        EXPECT_EQ(verified.exitCode, 1);
        const std::vector<std::uint8_t> checksumFile = readWholeFile(dir.file("card.Kelpt.sha256"));
        EXPECT_EQ(verified.err, "ERROR: image file does not match its .sha256 checksum\n" +
                                    mismatchLine(std::string(checksumFile.begin(), checksumFile.begin() + 64), image));
    }
}

// Another card put into the same reader while the question waits keeps the
// disk's name and number, but the kernel numbers each medium anew (diskseq):
// the card that was asked about is the only one written.
TEST_F(CardimageCardTest, AnotherCardInTheReaderWhileTheQuestionWaitsIsNotWritten) {
    const std::vector<std::uint8_t> before = card->contents();
    const std::string image = imageOf(patternBlocks(100, 12));
    const std::filesystem::path diskseq = sysfs->root() / "block" / card->deviceName() / "diskseq";
    writeWholeFile(diskseq, {'7', '\n'});

    const TerminalRun swapped = runOnTerminal({"write", image, "E"}, environment(), {{"[y/N]", "y\n"}},
                                              [&] { writeWholeFile(diskseq, {'8', '\n'}); });
    EXPECT_EQ(swapped.exitCode, 1);
    EXPECT_NE(swapped.screen.find("ERROR: MMC drive open error\r\ncardimage: the drive now leads to another disk than "
                                  "the one named\r\n"),
              std::string::npos)
        << swapped.screen;
    EXPECT_EQ(swapped.screen.find("done"), std::string::npos) << swapped.screen;
    EXPECT_TRUE(card->contents() == before) << "a card that was not asked about was written";

    // The same card still in the reader: written.
    const TerminalRun same = runOnTerminal({"write", image, "E"}, environment(), {{"[y/N]", "y\n"}});
    EXPECT_EQ(same.exitCode, 0) << same.screen;
    EXPECT_TRUE(card->contents() == cardAfterWrite(before, patternBlocks(100, 12)));
}

TEST_F(CardimageCardTest, AskedOnATerminalWritesOnlyAfterYes) {
    const std::vector<std::uint8_t> before = card->contents();
    const auto blocks = patternBlocks(100, 8);
    const std::string image = imageOf(blocks);
    const std::string question = "Everything on E: " + card->deviceName() + ", 1.8 MB\nis overwritten with " + image +
                                 ". Write? [y/N] ";

    const TerminalRun declined = runOnTerminal({"write", image, "E"}, environment(), {{"[y/N]", "n\n"}});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_NE(declined.screen.find("cardimage: nothing written"), std::string::npos) << declined.screen;
    EXPECT_EQ(card->contents(), before);

    const TerminalRun confirmed = runOnTerminal({"write", image, "E"}, environment(), {{"[y/N]", "y\n"}});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.screen;
    // The terminal turns each line's end into a return and a new line.
    std::string shown = question;
    for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 2)) shown.insert(at, "\r");
    EXPECT_EQ(confirmed.screen.rfind(shown, 0), 0u) << confirmed.screen;
    EXPECT_EQ(card->contents(), cardAfterWrite(before, blocks));
}

// The image's name is the user's own bytes: the question shows them inert,
// so that nothing in them can erase or rewrite the disk's name above.
TEST_F(CardimageCardTest, QuestionShowsTheImagesNameInert) {
    const std::vector<std::uint8_t> before = card->contents();
    const std::string image = dir.file("x\x1b[1A\x1b[2K\xc2\x9b" "2K.Kelpt");
    writeWholeFile(image, imageFileOf(patternBlocks(10, 1)));

    const TerminalRun declined = runOnTerminal({"write", image, "E"}, environment(), {{"[y/N]", "n\n"}});

    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_NE(declined.screen.find("is overwritten with " + dir.file("x\\x1b[1A\\x1b[2K\\u009b2K.Kelpt") + ". Write?"),
              std::string::npos)
        << declined.screen;
    EXPECT_EQ(declined.screen.find("\x1b["), std::string::npos);
    EXPECT_EQ(card->contents(), before);
}

TEST_F(CardimageCardTest, ShowsProgressOnATerminalOnly) {
    const TerminalRun onTerminal = runOnTerminal({"dump", "E", dir.file("dump.Kelpt")}, environment());
    EXPECT_EQ(onTerminal.exitCode, 0);
    // A bar, the blocks of the card, then the line blanked before the result.
    EXPECT_NE(onTerminal.screen.find("\r[........................] 0%  1/3446 blocks"), std::string::npos)
        << onTerminal.screen;
    EXPECT_EQ(onTerminal.screen.substr(onTerminal.screen.size() - 7), "\rdone\r\n");

    const TerminalRun writing = runOnTerminal({"write", "-y", imageOf(patternBlocks(50, 1)), "E"}, environment());
    EXPECT_EQ(writing.exitCode, 0);
    // The probe's steps first, then the write's bar.
    const std::size_t size = writing.screen.find("50 block image\r\n\rprobing saving  [");
    EXPECT_NE(size, std::string::npos) << writing.screen;
    EXPECT_NE(writing.screen.find("\r[........................] 2%  1/50 blocks", size), std::string::npos)
        << writing.screen;

    const PipedRun onPipe = run({"write", "-y", dir.file("card.Kelpt"), "E"});
    EXPECT_EQ(onPipe.err, "");
    EXPECT_EQ(onPipe.out, "done\n");
}

// --progress where standard error is a pipe: whole plain lines, at each
// phase's first and last block and every few seconds between, each with its
// bytes (of the phase's whole), MB, seconds and rate, and no carriage return
// or escape; the results on standard output as without it.
TEST_F(CardimageCardTest, ProgressIntoAFileIsPlainLines) {
    const std::string image = imageOf(patternBlocks(3000, 23));
    const std::string cardBytes = std::to_string(kCardBlocks * card::kBlockSize);
    const std::string imageBytes = std::to_string(3000 * card::kBlockSize);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lastLines; // the last block of each phase, as they begin
    };
    const std::vector<Case> cases{
        {{"dump", "--progress", "E", dir.file("dump.Kelpt")},
         {"reading: " + cardBytes + " of " + cardBytes + " bytes (1.8 MB), "}},
        {{"write", "--progress", "--yes", image, "E"},
         {"writing: " + imageBytes + " of " + imageBytes + " bytes (1.5 MB), ",
          "verifying: " + imageBytes + " of " + imageBytes + " bytes (1.5 MB), "}},
        {{"verify", "--progress", image, "E"},
         {"reading: " + imageBytes + " of " + imageBytes + " bytes (1.5 MB), ",
          "verifying: " + imageBytes + " of " + imageBytes + " bytes (1.5 MB), "}},
    };
    const std::regex progressLine(R"((reading|copying|writing|verifying): \d+ of \d+ bytes \(\d+\.\d MB\), \d+ s, \d+\.\d MB/s)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const PipedRun run = runPiped(c.arguments, environment());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "done\n");
        EXPECT_EQ(run.err.find_first_of("\r\x1b"), std::string::npos) << run.err;
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.back(), '\n');
        std::vector<std::string> lines;
        std::istringstream text(run.err);
        for (std::string line; std::getline(text, line);) {
            // The image's size is said above the progress, as on a terminal;
            // the write's probe of the card before it tells its steps.
            if (line.find(" block image") != std::string::npos || line.starts_with("probing ")) continue;
            EXPECT_TRUE(std::regex_match(line, progressLine)) << line;
            lines.push_back(line);
        }
        EXPECT_GE(lines.size(), 2u) << run.err;
        for (const std::string& last : c.lastLines) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(last); }))
                << last << " in\n" << run.err;
        }
    }
    // Into a file, as `2>>write.log` puts it: the same plain lines.
    StartedRun intoFile({"write", "--progress", "--yes", image, "E"}, environment(), dir.file("write.log"));
    EXPECT_EQ(intoFile.waitForEnd(), 0);
    const std::vector<std::uint8_t> logged = readWholeFile(dir.file("write.log"));
    const std::string log(logged.begin(), logged.end());
    EXPECT_EQ(log.find_first_of("\r\x1b"), std::string::npos) << log;
    EXPECT_NE(log.find("\nwriting: " + imageBytes + " of " + imageBytes + " bytes (1.5 MB), "), std::string::npos) << log;
    EXPECT_NE(log.find("\nverifying: " + imageBytes + " of " + imageBytes + " bytes (1.5 MB), "), std::string::npos)
        << log;
}

// A disk that becomes removable while the question waits, and sorts before
// the card (a stick plugged in), moves the letters: the disk the question
// named must be the disk written, or none, and the newcomer stays untouched.
class CardimageLettersMoveTest : public DeviceTest {};

TEST_F(CardimageLettersMoveTest, WritesTheDiskTheQuestionNamedOrNone) {
    LoopCard first({.blocks = 256});
    LoopCard second({.blocks = 256});
    const bool firstSortsFirst = card::kernelNameLess(first.deviceName(), second.deviceName());
    const LoopCard& newcomer = firstSortsFirst ? first : second;
    const LoopCard& named = firstSortsFirst ? second : first;
    TempDir dir;
    const auto blocks = patternBlocks(40, 9);
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(blocks));
    for (const std::string& drive : {std::string("E"), named.devicePath()}) {
        SCOPED_TRACE(drive);
        FakeSysfs::Disk absent;
        absent.name = newcomer.deviceName();
        absent.listedRemovable = false;
        FakeSysfs::Disk card;
        card.name = named.deviceName();
        const FakeSysfs sysfs({absent, card});
        const std::vector<std::uint8_t> newcomerBefore = newcomer.contents();
        const std::vector<std::uint8_t> namedBefore = named.contents();
        const auto plugIn = [&] { writeWholeFile(sysfs.root() / "block" / newcomer.deviceName() / "removable", {'1'}); };

        const TerminalRun run = runOnTerminal({"write", dir.file("card.Kelpt"), drive},
                                              {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}}, {{"[y/N]", "y\n"}}, plugIn);

        EXPECT_EQ(run.screen.rfind("Everything on E: " + named.deviceName() + ",", 0), 0u) << run.screen;
        EXPECT_TRUE(newcomer.contents() == newcomerBefore) << "the disk that appeared was written";
        if (run.exitCode == 0) {
            EXPECT_TRUE(named.contents() == cardAfterWrite(namedBefore, blocks));
        } else {
            EXPECT_TRUE(named.contents() == namedBefore);
        }
    }
}

// An image that ends before the blocks its header announces is no image to
// mount, and the write fails. A plain one, whose size shows it, is refused
// before the card is touched; a packed one is found short only at its end:
// the blocks are on the card as far as they go, but its start, held back, is
// not written, so the card is blank at its start (as far as the image reaches
// into it, blanked before the probe, and otherwise as it was, when the image
// ends within it). The verify of such an image is no success either.
TEST_F(CardimageCardTest, ShortImageLeavesNoStartThatMounts) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes before = card->contents();
    constexpr std::uint64_t kStartBlocks = 2048;
    const auto blocksUpTo = [](const Bytes& file, std::uint64_t blocks) {
        Bytes bytes(file.begin() + 8, file.end());
        bytes.resize(blocks * card::kBlockSize, 0); // the block cut short filled up with zeros
        return bytes;
    };
    const auto cutAfter = [](Bytes file, std::size_t blocks, std::size_t bytes) {
        file.resize(8 + blocks * card::kBlockSize + bytes);
        return file;
    };
    const Bytes small = cutAfter(imageFileOf(patternBlocks(100, 5)), 60, 100);
    const Bytes large = cutAfter(imageFileOf(patternBlocks(3400, 6)), 3000, 0);
    // The large packed image's blocks beyond the card's start, then its block cut short.
    Bytes largeWritten = blocksUpTo(large, 3001);
    std::fill_n(largeWritten.begin(), kStartBlocks * card::kBlockSize, std::uint8_t{0});
    // The small packed image's 100 blocks were blanked before the probe, and
    // the card beyond them is as it was.
    Bytes smallBlanked = before;
    std::fill_n(smallBlanked.begin(), 100 * card::kBlockSize, std::uint8_t{0});
    const std::string startNotWritten = "ERROR: image file ended early, so its first MiB was not written to the card\n";
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        std::string err; // with the image's path for PATH
        Bytes card;
    };
    const std::vector<Case> cases{
        {"plain", "short.Kelpt", small, "ERROR: image file PATH lacks 40 of its 100 blocks\n", before},
        {"packed, within the card's start", "short.Kelpt.zst", packedBy("zstd -q -c", small),
         "surprised: unexpected shortness of image file at block 60 , good luck\n" + startNotWritten, smallBlanked},
        {"packed, beyond the card's start", "large.Kelpt.zst", packedBy("zstd -q -c", large),
         "surprised: unexpected shortness of image file at block 3000 , good luck\n" + startNotWritten,
         cardAfterWrite(before, largeWritten)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        writeWholeFile(path, c.bytes);
        std::string err = c.err;
        if (const auto at = err.find("PATH"); at != std::string::npos) err.replace(at, 4, path);

        const PipedRun written = run({"write", "--yes", path, "E"});
        EXPECT_EQ(written.exitCode, 1);
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, err);
        EXPECT_TRUE(card->contents() == c.card) << "the card is not as the short image should leave it";
    }

    // The card's start is blank now.
    const PipedRun verified = run({"verify", dir.file("short.Kelpt"), "E"});
    EXPECT_EQ(verified.exitCode, 1);
    EXPECT_EQ(verified.out, "");
    EXPECT_EQ(verified.err, "surprised: unexpected shortness of image file at block 60 , good luck\n"
                            "MMC ERROR: card differs from image at block 0\n");
}

using CardimageOpenFailureTest = DeviceTest;

// The windows' one open error, and below it why the card did not open, as
// the system told it: a user at a terminal can act on the reason.
TEST_F(CardimageOpenFailureTest, WhyTheCardDidNotOpenFollowsOnALineOfItsOwn) {
    LoopCard card({.blocks = 64, .readOnly = true});
    FakeSysfs::Disk disk;
    disk.name = card.deviceName();
    const FakeSysfs sysfs({disk});
    TempDir dir;
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(8, 3)));
    const std::vector<std::uint8_t> before = card.contents();

    const PipedRun write = runPiped({"write", "--yes", dir.file("card.Kelpt"), "E"},
                                    {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}});

    EXPECT_EQ(write.exitCode, 1);
    EXPECT_EQ(write.out, "");
    EXPECT_EQ(write.err, "ERROR: MMC drive open error\ncardimage: the card is write-protected\n");
    EXPECT_EQ(card.contents(), before);
}

using CardimageInterruptedDumpTest = DeviceTest;

// What an interrupted dump leaves, by the line it said last.
enum class DumpLeft { PartRemoved, RawDumpUnderTemporaryName, WholeImage, NoLine };

DumpLeft dumpLeftBy(const std::string& errorsFile, const std::string& image, const std::string& signalText) {
    const std::vector<std::uint8_t> bytes = readWholeFile(errorsFile);
    const std::string errors(bytes.begin(), bytes.end());
    const std::string by = "cardimage: interrupted by " + signalText;
    if (errors == by + " while the card was read: no image was made, and the part read was removed (" + image + ")\n")
        return DumpLeft::PartRemoved;
    if (errors == by + " while the image was built: " + image + " was not made; " + image +
                      "_t holds the card's whole raw dump, without a header\n")
        return DumpLeft::RawDumpUnderTemporaryName;
    if (errors == by + " as the dump ended: " + image + " is whole\n") return DumpLeft::WholeImage;
    ADD_FAILURE() << "no line, or another: " << errors;
    return DumpLeft::NoLine;
}

// The names in the folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Ended with Ctrl-C's signal as the second pass begins (the raw dump moved
// aside) and at the first thing that pass shows in the folder: the image's
// name holds the whole image or nothing, never a header over missing blocks,
// and without it the raw dump waits under the temporary name.
TEST_F(CardimageInterruptedDumpTest, ImageNameHoldsTheWholeImageOrNothing) {
    // Large enough that the second pass takes a while.
    LoopCard card({.blocks = 65536});
    const FakeSysfs sysfs = sysfsWithCardAsE(card);
    const std::vector<std::uint8_t> cardBytes = card.contents();
    const std::vector<std::uint8_t> wholeImage = imageFileOf(cardBytes);
    for (const bool atFirstSignOfTheImage : {false, true}) {
        SCOPED_TRACE(atFirstSignOfTheImage ? "at the first sign of the image" : "as the raw dump is moved aside");
        TempDir dir;
        TempDir errors;
        FileWatch watch(dir.path(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
        StartedRun dump({"dump", "E", dir.file("card.Kelpt")}, {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}},
                        errors.file("err"));
        ASSERT_TRUE(watch.waitFor("card.Kelpt_t")) << "the first pass never ended";
        if (atFirstSignOfTheImage) watch.nextName();
        EXPECT_EQ(dump.endWith(SIGINT), 130) << "the dump had ended before the signal";

        // The line says what is there: the whole image, or the raw dump
        // waiting under the temporary name, and nothing else.
        switch (dumpLeftBy(errors.file("err"), dir.file("card.Kelpt"), "Ctrl-C (SIGINT)")) {
        case DumpLeft::WholeImage:
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"card.Kelpt"});
            EXPECT_TRUE(readWholeFile(dir.file("card.Kelpt")) == wholeImage) << "the image is cut short";
            break;
        case DumpLeft::RawDumpUnderTemporaryName:
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"card.Kelpt_t"});
            EXPECT_TRUE(readWholeFile(dir.file("card.Kelpt_t")) == cardBytes) << "the raw dump is lost";
            break;
        default: ADD_FAILURE() << "the second pass had begun"; break;
        }
    }
}

// The packed dump ended by Ctrl-C's signal in its first pass (once packed
// blocks reach the file), as the second begins (the packed raw dump moved
// aside), and at the first thing the second shows in the folder: whatever is
// under the image's name is the whole image, or a stream that neither the
// format's tool nor cardimage takes as whole; without it the packed raw dump
// waits under the temporary name.
TEST_F(CardimageInterruptedDumpTest, PackedImageNameHoldsTheWholeImageOrNoWholeStream) {
    LoopCard card({.blocks = 65536});
    startWithAHeader(card, 65536);
    const FakeSysfs sysfs = sysfsWithCardAsE(card);
    const std::vector<std::uint8_t> cardBytes = card.contents();
    const std::vector<std::uint8_t> wholeImage = imageFileOf(cardBytes);
    enum class At { FirstPass, RawDumpMovedAside, FirstSignOfTheImage };
    for (const At at : {At::FirstPass, At::RawDumpMovedAside, At::FirstSignOfTheImage}) {
        SCOPED_TRACE(at == At::FirstPass ? "in the first pass" : at == At::RawDumpMovedAside
                                                                     ? "as the raw dump is moved aside"
                                                                     : "at the first sign of the image");
        TempDir dir;
        TempDir errors;
        const std::string image = dir.file("card.Kelpt.zst");
        FileWatch watch(dir.path(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
        StartedRun dump({"dump", "--zstd", "E", image}, {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}},
                        errors.file("err"));
        if (at == At::FirstPass) {
            // Until the file holds packed blocks (or is already moved aside).
            std::error_code noFile;
            do {
                ASSERT_TRUE(watch.waitFor("card.Kelpt.zst")) << "no packed blocks reached the file";
            } while (std::filesystem::file_size(image, noFile) == 0);
        } else {
            ASSERT_TRUE(watch.waitFor("card.Kelpt.zst_t")) << "the first pass never ended";
            if (at == At::FirstSignOfTheImage) watch.nextName();
        }
        EXPECT_EQ(dump.endWith(SIGINT), 130);

        // The line says what is there; nothing under the name is a stream
        // cut short.
        switch (dumpLeftBy(errors.file("err"), image, "Ctrl-C (SIGINT)")) {
        case DumpLeft::PartRemoved:
            EXPECT_EQ(at, At::FirstPass);
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
            break;
        case DumpLeft::RawDumpUnderTemporaryName:
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"card.Kelpt.zst_t"});
            EXPECT_TRUE(packedBy("zstd -d -q -c", readWholeFile(image + "_t")) == cardBytes) << "the raw dump is lost";
            break;
        case DumpLeft::WholeImage:
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"card.Kelpt.zst"});
            EXPECT_TRUE(packedBy("zstd -d -q -c", readWholeFile(image)) == wholeImage) << "the image is not whole";
            break;
        case DumpLeft::NoLine: break;
        }
    }
}

// A folder on NTFS through ntfs-3g, as an external disk often is: a file
// system that has no unnamed files.
class NtfsFolder {
public:
    NtfsFolder() {
        const std::string disk = dir_.file("ntfs.img");
        std::filesystem::create_directory(mountPoint_);
        const std::string commands = "truncate -s 256M '" + disk + "' && mkfs.ntfs -F -Q '" + disk +
                                     "' >/dev/null 2>&1 && ntfs-3g '" + disk + "' '" + mountPoint_.string() + "'";
        if (std::system(commands.c_str()) != 0) throw std::runtime_error("no NTFS folder: " + commands);
    }
    ~NtfsFolder() { std::system(("umount '" + mountPoint_.string() + "'").c_str()); }
    NtfsFolder(const NtfsFolder&) = delete;
    NtfsFolder& operator=(const NtfsFolder&) = delete;

    const std::filesystem::path& path() const { return mountPoint_; }

private:
    TempDir dir_;
    std::filesystem::path mountPoint_ = dir_.path() / "mnt";
};

// On a file system without unnamed files the image is built under a hidden
// name beside its own (a plain dump's from the first pass on, a packed
// dump's in the second): a signal in the second pass, which the raw dump
// moved aside marks, takes it along, and only the raw dump waits, under its
// temporary name.
TEST_F(CardimageInterruptedDumpTest, SignalInTheSecondPassLeavesNoHiddenFileBehind) {
    LoopCard card({.blocks = 65536});
    const FakeSysfs sysfs = sysfsWithCardAsE(card);
    const NtfsFolder folder;
    const std::string image = (folder.path() / "card.Kelpt").string();
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const std::string packing : {"", "--zstd"}) {
            SCOPED_TRACE((signal == SIGINT ? "SIGINT " : "SIGTERM ") + packing);
            FileWatch watch(folder.path(), IN_CREATE | IN_MOVED_TO);
            std::vector<std::string> arguments{"dump", "E", image};
            if (!packing.empty()) arguments.insert(arguments.begin() + 1, packing);
            TempDir errors;
            StartedRun dump(arguments, {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}}, errors.file("err"));
            bool hiddenFileMade = false;
            bool rawDumpMovedAside = false;
            while (!(hiddenFileMade && rawDumpMovedAside)) {
                const std::optional<std::string> name = watch.nextName();
                if (!name) break;
                hiddenFileMade = hiddenFileMade || name->starts_with(".card.Kelpt.part");
                rawDumpMovedAside = rawDumpMovedAside || *name == "card.Kelpt_t";
            }
            ASSERT_TRUE(rawDumpMovedAside) << "the second pass never began";
            ASSERT_TRUE(hiddenFileMade) << "the image was built under no hidden name";
            EXPECT_EQ(dump.endWith(signal), 128 + signal);

            const std::vector<std::string> left = namesIn(folder.path());
            // The image is whole or not there; the raw dump waits without it,
            // as the line says.
            const DumpLeft said =
                dumpLeftBy(errors.file("err"), image, signal == SIGINT ? "Ctrl-C (SIGINT)" : "a termination (SIGTERM)");
            if (said == DumpLeft::WholeImage) {
                EXPECT_EQ(left, std::vector<std::string>{"card.Kelpt"});
            } else {
                EXPECT_EQ(said, DumpLeft::RawDumpUnderTemporaryName);
                EXPECT_EQ(left, std::vector<std::string>{"card.Kelpt_t"});
            }
            for (const std::string& name : left) std::filesystem::remove(folder.path() / name);
        }
    }
}

class CardimageInterruptedWriteTest : public DeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override { return faultyFilesUnavailable(); }
};

// A write ended by a signal, Ctrl-C's or one that cannot be caught, at points
// along its way, each reached by a card that holds a request there until the
// test has looked and sent the signal. The card's start is blank from before
// the first block beyond it until every block beyond it is on the card and
// was read back; only then is the image's start written. So the card is
// blank at its start, or holds the whole image, wherever the write stops.
TEST_F(CardimageInterruptedWriteTest, LeavesTheCardBlankAtItsStartUntilTheRestWasReadBack) {
    using Bytes = std::vector<std::uint8_t>;
    using Kind = HeldRequest::Kind;
    constexpr std::size_t kBlocks = 8192;
    constexpr std::uint64_t kStartBytes = 2048 * 512;
    const auto image = patternBlocks(kBlocks, 31);
    const Bytes imageBytes = bytesOfBlocks(image);
    TempDir dir;
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(image));
    const auto startOf = [&](const Bytes& bytes) { return Bytes(bytes.begin(), bytes.begin() + kStartBytes); };
    const auto restOf = [&](const Bytes& bytes) { return Bytes(bytes.begin() + kStartBytes, bytes.end()); };
    const Bytes blankStart(kStartBytes, 0);
    struct Point {
        const char* name;
        HeldRequest hold;
        bool restWritten;     // every block beyond the start is the image's by then
        bool wholeAfterwards; // the request let go completes the image
    };
    const std::vector<Point> points{
        {"the first block beyond the start written", {Kind::Write, kStartBytes, 1}, false, false},
        {"the blocks beyond the start read back", {Kind::Read, kStartBytes, 1}, true, false},
        // The third write at the card's first byte; the first two blanked it,
        // before the probe and after it.
        {"the image's start written", {Kind::Write, 0, 3}, true, true},
    };
    for (const int signal : {SIGKILL, SIGINT}) {
        for (const Point& point : points) {
            SCOPED_TRACE(std::string(point.name) + (signal == SIGKILL ? ", SIGKILL" : ", SIGINT"));
            FaultyCard card({.contents = randomBlocks(kBlocks), .hold = point.hold});
            const Bytes before = card.storedBytes();
            StartedRun write({"write", "--yes", dir.file("card.Kelpt"), "E"},
                             {{"CARDIMAGE_SYSFS_ROOT", card.roots().sysfs.string()}}, dir.file("write.err"));
            const bool held = card.waitUntilHeld();
            const Bytes atThePoint = card.storedBytes();
            // The program waits for the held request (the kernel's, not its
            // own wait): the signal takes it as the request ends.
            write.send(signal);
            card.release();
            const int exitCode = write.waitForEnd();
            const std::vector<std::uint8_t> errors = readWholeFile(dir.file("write.err"));
            ASSERT_TRUE(held) << "the write never got there; it said: " << std::string(errors.begin(), errors.end());
            EXPECT_EQ(exitCode, 128 + signal) << "the signal did not end the write";
            // Ctrl-C's signal stops the write between pieces, and its last
            // line says what the card holds; the one that cannot be caught
            // leaves no word.
            const std::string said(errors.begin(), errors.end());
            const std::string line =
                signal == SIGKILL ? ""
                : point.wholeAfterwards
                    ? "cardimage: interrupted by Ctrl-C (SIGINT) as the write ended: the card holds the image, read back\n"
                    : "cardimage: interrupted by Ctrl-C (SIGINT): the card's start is blank; write the image again\n";
            EXPECT_TRUE(said.ends_with(line)) << said;
            if (signal == SIGKILL) {
                EXPECT_EQ(said, "");
            }
            // Ctrl-C in the read back stops it there, at its next request,
            // not at the image's start after the whole read back.
            if (signal == SIGINT && point.hold.kind == Kind::Read) {
                EXPECT_TRUE(said.starts_with("MMC ERROR: error 125 reading MMC card at block ")) << said;
            }

            EXPECT_TRUE(startOf(atThePoint) == blankStart) << "the card's start was not blank";
            EXPECT_TRUE(restOf(atThePoint) == (point.restWritten ? restOf(imageBytes) : restOf(before)));
            const Bytes after = card.storedBytes();
            if (point.wholeAfterwards) {
                EXPECT_TRUE(after == imageBytes) << "the image's start was not written whole";
            } else {
                EXPECT_TRUE(startOf(after) == blankStart) << "the card is half written with a start that mounts";
            }
        }
    }
}

// Whether a whole line reached the file within a minute: the file is looked
// at until it ends with a line's end, as a program writes it.
bool lineWrittenTo(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<std::uint8_t> bytes = readWholeFile(path);
        if (!bytes.empty() && bytes.back() == '\n') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A dump and a verify held by the card in the middle, each ended there by
// each signal that ends a run: one line says what was left, the exit status
// is 128 + the signal, and the line is true: the dump's part read is gone
// from under the image's name (it would pass for a raw image), the verified
// card is as it was.
TEST_F(CardimageInterruptedWriteTest, EachSignalSaysWhatTheDumpOrTheVerifyLeft) {
    using Bytes = std::vector<std::uint8_t>;
    constexpr std::size_t kBlocks = 16384;
    constexpr std::uint64_t kMiddle = kBlocks / 2 * 512;
    const Bytes contents = randomBlocks(kBlocks);
    TempDir images;
    writeWholeFile(images.file("card.Kelpt"), imageFileOf(contents));
    struct Signal {
        int number;
        const char* text;
    };
    for (const Signal signal : {Signal{SIGINT, "Ctrl-C (SIGINT)"}, Signal{SIGTERM, "a termination (SIGTERM)"},
                                Signal{SIGHUP, "a closed terminal (SIGHUP)"}}) {
        for (const bool dump : {true, false}) {
            SCOPED_TRACE(std::string(dump ? "dump, " : "verify, ") + signal.text);
            FaultyCard card({.contents = contents, .hold = HeldRequest{HeldRequest::Kind::Read, kMiddle}});
            TempDir dir;
            const std::string image = dir.file("dump.Kelpt");
            const std::vector<std::string> arguments =
                dump ? std::vector<std::string>{"dump", "E", image}
                     : std::vector<std::string>{"verify", images.file("card.Kelpt"), "E"};
            StartedRun run(arguments, {{"CARDIMAGE_SYSFS_ROOT", card.roots().sysfs.string()}}, images.file("err"));
            const bool held = card.waitUntilHeld();
            run.send(signal.number);
            // The card is let go only once the program has said what the
            // signal left: until then the transfer waits at the held read,
            // so the line cannot be about a later step of it.
            const bool said = held && lineWrittenTo(images.file("err"));
            card.release();
            const int exitCode = run.waitForEnd();
            const Bytes errors = readWholeFile(images.file("err"));
            ASSERT_TRUE(held) << std::string(errors.begin(), errors.end());
            EXPECT_TRUE(said) << "no line while the card was held";

            EXPECT_EQ(exitCode, 128 + signal.number);
            const std::string by = std::string("cardimage: interrupted by ") + signal.text;
            EXPECT_EQ(std::string(errors.begin(), errors.end()),
                      dump ? by + " while the card was read: no image was made, and the part read was removed (" +
                                 image + ")\n"
                           : by + ": nothing on the card changed\n");
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
            EXPECT_TRUE(card.storedBytes() == contents) << "the card changed";
        }
    }
}

class CardimageNotRemovableTest : public DeviceTest {};

TEST_F(CardimageNotRemovableTest, RefusesADiskThatIsNotRemovableWithTheWindowsMessages) {
    LoopCard card({.blocks = 64});
    TempDir dir;
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(8, 2)));
    const std::vector<std::uint8_t> before = card.contents();
    struct Case {
        const char* name;
        FakeSysfs::Disk disk;
        const char* drive; // "path": the card's device path
        std::string err;
    };
    FakeSysfs::Disk listed;
    listed.name = card.deviceName();
    FakeSysfs::Disk unlisted = listed;
    unlisted.listedRemovable = false;
    FakeSysfs::Disk fixed = listed;
    fixed.deviceRemovable = false;
    const std::vector<Case> cases{
        // Not listed: the path names no letter.
        {"unlisted", unlisted, "path", "ERROR: MMC drive open error\n"},
        // Listed, but the device behind the name is not removable.
        {"fixed", fixed, "path", "ERROR: your system does not recognize a removable media at >E\n"},
        {"letter naming nothing", listed, "F",
         "ERROR: MMC drive open error\ncardimage: F is the letter of no removable disk now (cardimage list shows the "
         "cards' letters)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeSysfs sysfs({c.disk});
        const Environment environment{{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}};
        const std::string drive = std::string(c.drive) == "path" ? card.devicePath() : c.drive;

        const PipedRun write = runPiped({"write", "--yes", dir.file("card.Kelpt"), drive}, environment);
        EXPECT_EQ(write.exitCode, 1);
        EXPECT_EQ(write.err, c.err);
        const PipedRun dump = runPiped({"dump", drive, dir.file("dump.Kelpt")}, environment);
        EXPECT_EQ(dump.exitCode, 1);
        EXPECT_EQ(dump.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(dir.file("dump.Kelpt")));
    }
    EXPECT_EQ(card.contents(), before);
}

// A DRIVE that names no card is refused with the windows' open error, and
// below it why, in the terms of what was named: nothing is read, made or
// written. A bare name is a letter; a path is looked at for what it is.
TEST_F(CardimageNotRemovableTest, ADriveThatNamesNoCardIsRefusedWithWhy) {
    LoopCard card({.blocks = 64});
    TempDir dir;
    writeWholeFile(dir.file("card.Kelpt"), imageFileOf(patternBlocks(8, 2)));
    FakeSysfs::Disk fixed;
    fixed.name = card.deviceName();
    fixed.listedRemovable = false;
    fixed.deviceRemovable = false;
    const FakeSysfs sysfs({fixed});
    const Environment environment{{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}};
    const std::vector<std::uint8_t> before = card.contents();
    struct Case {
        const char* name;
        std::string drive;
        std::string reason;
    };
    const std::string image = dir.file("card.Kelpt");
    const std::vector<Case> cases{
        {"a fixed disk", card.devicePath(), card.devicePath() + " is a fixed disk, not a card"},
        {"a letter without a disk", "G", "G is the letter of no removable disk now (cardimage list shows the cards' letters)"},
        {"a letter with its colon", "g:", "g: is the letter of no removable disk now (cardimage list shows the cards' letters)"},
        {"the image where the drive goes", image,
         image + " is a file, not a card: are the image and the drive named the other way round?"},
        {"a path to nothing", "/dev/no-such-card", "/dev/no-such-card cannot be looked at: No such file or directory"},
        {"a folder", dir.path().string(), dir.path().string() + " is a folder, not a card"},
        {"a device that is no disk", "/dev/null", "/dev/null is no disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = "ERROR: MMC drive open error\ncardimage: " + c.reason + "\n";
        const PipedRun dump = runPiped({"dump", c.drive, dir.file("dump.Kelpt")}, environment);
        EXPECT_EQ(dump.exitCode, 1);
        EXPECT_EQ(dump.err, err);
        EXPECT_FALSE(std::filesystem::exists(dir.file("dump.Kelpt")));
        const PipedRun write = runPiped({"write", "--yes", image, c.drive}, environment);
        EXPECT_EQ(write.exitCode, 1);
        EXPECT_EQ(write.err, err);
    }
    EXPECT_EQ(card.contents(), before);
    EXPECT_EQ(readWholeFile(image), imageFileOf(patternBlocks(8, 2)));
}

} // namespace
