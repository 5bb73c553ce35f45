// cardimage writing one image onto several cards at once, on real block
// devices: loop cards, and cards served by a FUSE server that dies in the
// middle (a pulled card) or keeps less than it claims (a counterfeit card),
// under one sysfs tree of the test's own. What ends up on each card, what
// the run prints and its exit status.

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
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace cardtest;
using Bytes = std::vector<std::uint8_t>;

FakeSysfs::Disk diskNamed(const std::string& devicePath) {
    FakeSysfs::Disk disk;
    disk.name = devicePath.substr(std::string("/dev/").size());
    return disk;
}

Environment environmentOf(const FakeSysfs& sysfs) { return {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}}; }

// The drive letter of each device, as the listing gives them: E on, in the
// kernel's order of the disks' names.
std::vector<std::string> lettersOf(const std::vector<std::string>& devicePaths) {
    std::vector<std::string> sorted = devicePaths;
    const auto nameOf = [](const std::string& path) { return path.substr(std::string("/dev/").size()); };
    std::sort(sorted.begin(), sorted.end(),
              [&](const std::string& a, const std::string& b) { return card::kernelNameLess(nameOf(a), nameOf(b)); });
    std::vector<std::string> letters;
    for (const std::string& path : devicePaths) {
        const auto place = std::find(sorted.begin(), sorted.end(), path) - sorted.begin();
        letters.push_back(std::string(1, static_cast<char>('E' + place)));
    }
    return letters;
}

class CardimageSeveralCardsTest : public DeviceTest {};

// The image packed by zstd itself, its .sha256 beside it: read and unpacked
// once, checked once, and on every card, each compared after its write.
TEST_F(CardimageSeveralCardsTest, WritesOneImageOntoEveryCardAndReadsEachBack) {
    TempDir dir;
    const auto blocks = patternBlocks(3000, 41);
    const std::string image = dir.file("card.Kelpt.zst");
    writeWholeFile(image, packedBy("zstd -q -c", imageFileOf(blocks)));
    ASSERT_EQ(std::system(("cd " + dir.path().string() + " && sha256sum card.Kelpt.zst > card.Kelpt.zst.sha256").c_str()),
              0);
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 8192});
    LoopCard third({.blocks = 3000});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(second.devicePath()), diskNamed(third.devicePath())});
    const Bytes before[] = {first.contents(), second.contents(), third.contents()};

    const PipedRun run = runPiped(
        {"write", "--yes", image, first.devicePath(), second.devicePath(), third.devicePath()}, environmentOf(sysfs));

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, first.devicePath() + ": done\n" + second.devicePath() + ": done\n" + third.devicePath() +
                           ": done\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(first.contents(), cardAfterWrite(before[0], blocks));
    EXPECT_EQ(second.contents(), cardAfterWrite(before[1], blocks));
    EXPECT_EQ(third.contents(), cardAfterWrite(before[2], blocks));
}

// One block of the card changed behind the image's back.
void changeCardBlock(const LoopCard& card, std::uint64_t block) {
    const Bytes changed(card::kBlockSize, 0x5A);
    const OwnedFd device(::open(card.devicePath().c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(device.get(), 0);
    ASSERT_EQ(::pwrite(device.get(), changed.data(), changed.size(), static_cast<off_t>(block * card::kBlockSize)),
              static_cast<ssize_t>(changed.size()));
    ASSERT_EQ(::fsync(device.get()), 0);
}

// verify IMAGE E F: each card compared with one reading of the image, each
// end by its drive in the order named; success only when every card holds
// the image, and nothing on either card changed.
TEST_F(CardimageSeveralCardsTest, VerifiesEveryCardAndSaysEachOnesEnd) {
    TempDir dir;
    const auto blocks = patternBlocks(3000, 47);
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(blocks));
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 4096});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(second.devicePath())});
    const std::string a = first.devicePath();
    const std::string b = second.devicePath();
    ASSERT_EQ(runPiped({"write", "--yes", image, a, b}, environmentOf(sysfs)).exitCode, 0);

    const PipedRun same = runPiped({"verify", image, a, b}, environmentOf(sysfs));
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, a + ": done\n" + b + ": done\n");
    EXPECT_EQ(same.err, "");

    changeCardBlock(second, 2500);
    const Bytes before[] = {first.contents(), second.contents()};
    const PipedRun differs = runPiped({"verify", image, a, b}, environmentOf(sysfs));
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_EQ(differs.out, a + ": done\n");
    EXPECT_EQ(differs.err, b + ": MMC ERROR: card differs from image at block 2500\n");
    EXPECT_EQ(first.contents(), before[0]);
    EXPECT_EQ(second.contents(), before[1]);
}

// list --json: one array that python's json takes, each card's device path,
// its size as the kernel tells it (blockdev), removable, and its letter in
// the kernel's order of the disks' names.
TEST_F(CardimageSeveralCardsTest, ListsTheCardsAsJson) {
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 8192});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(second.devicePath())});
    const PipedRun listed = runPiped({"list", "--json"}, environmentOf(sysfs));
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    TempDir dir;
    writeWholeFile(dir.file("list.json"), Bytes(listed.out.begin(), listed.out.end()));
    const std::string parsed = dir.file("parsed.txt");
    const std::string python = "python3 -c 'import json,sys\nfor c in json.load(open(sys.argv[1])): "
                               "print(c[\"letter\"], c[\"device\"], c[\"size_bytes\"], c[\"removable\"])' " +
                               dir.file("list.json") + " > " + parsed;
    ASSERT_EQ(std::system(python.c_str()), 0) << listed.out;

    const std::vector<std::string> paths{first.devicePath(), second.devicePath()};
    const std::vector<std::string> letters = lettersOf(paths);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string sizeFile = dir.file("size" + std::to_string(i));
        ASSERT_EQ(std::system(("blockdev --getsize64 " + paths[i] + " > " + sizeFile).c_str()), 0);
        const Bytes size = readWholeFile(sizeFile);
        expected.push_back(letters[i] + " " + paths[i] + " " + std::string(size.begin(), size.end() - 1) + " True\n");
    }
    std::sort(expected.begin(), expected.end());
    const Bytes text = readWholeFile(parsed);
    EXPECT_EQ(std::string(text.begin(), text.end()), expected[0] + expected[1]);

    const FakeSysfs none(std::vector<FakeSysfs::Disk>{});
    const PipedRun empty = runPiped({"list", "--json"}, environmentOf(none));
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "[]\n");
}

// An image that ends before the blocks its header announces is done on no
// card. A plain one, whose size shows it, is refused before any card is
// touched. A packed one, found short at its end: each card takes what there
// is, with the warning once, and ends failed with its start not written.
TEST_F(CardimageSeveralCardsTest, AShortImageIsDoneOnNoCard) {
    TempDir dir;
    Bytes file = imageFileOf(patternBlocks(3000, 45));
    file.resize(8 + 2500 * card::kBlockSize);
    const std::string plain = dir.file("card.Kelpt");
    const std::string packed = dir.file("card.Kelpt.zst");
    writeWholeFile(plain, file);
    writeWholeFile(packed, packedBy("zstd -q -c", file));
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 3446});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(second.devicePath())});
    const Bytes before[] = {first.contents(), second.contents()};
    const std::vector<std::string> arguments{first.devicePath(), second.devicePath()};

    const PipedRun refused = runPiped({"write", "--yes", plain, arguments[0], arguments[1]}, environmentOf(sysfs));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "ERROR: image file " + plain + " lacks 500 of its 3000 blocks\n");
    EXPECT_EQ(first.contents(), before[0]);
    EXPECT_EQ(second.contents(), before[1]);

    const PipedRun run = runPiped({"write", "--yes", packed, arguments[0], arguments[1]}, environmentOf(sysfs));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // Each card's warning as it comes, in either order; then each card's end, in the order named.
    std::string warnings[2], ends;
    for (std::size_t i = 0; i < 2; ++i) {
        warnings[i] = arguments[i] + ": surprised: unexpected shortness of image file at block 2500 , good luck\n";
        ends += arguments[i] + ": ERROR: image file ended early, so its first MiB was not written to the card\n";
    }
    EXPECT_TRUE(run.err == warnings[0] + warnings[1] + ends || run.err == warnings[1] + warnings[0] + ends) << run.err;
    // The blocks beyond the start as far as they go, and the block cut short
    // as zeros, with the start blank.
    Bytes written(file.begin() + 8, file.end());
    written.resize(2501 * card::kBlockSize, 0);
    std::fill_n(written.begin(), 2048 * card::kBlockSize, std::uint8_t{0});
    EXPECT_TRUE(first.contents() == cardAfterWrite(before[0], written));
    EXPECT_TRUE(second.contents() == cardAfterWrite(before[1], written));
}

// A short image compared with cards that hold the whole image it was cut
// from: each card matches it as far as it goes, which proves no card holds
// the image, so no card is done; on one card as on several.
TEST_F(CardimageSeveralCardsTest, AShortImageVerifiesOnNoCard) {
    TempDir dir;
    // Block 2500, where the image is cut, is zeros: the short image's block
    // cut short is taken as zeros, so the cards match it that far.
    auto blocks = patternBlocks(3000, 46);
    blocks[2500].fill(0);
    const Bytes whole = imageFileOf(blocks);
    Bytes cut = whole;
    cut.resize(8 + 2500 * card::kBlockSize);
    const std::string image = dir.file("card.Kelpt");
    const std::string shortImage = dir.file("short.Kelpt.zst");
    writeWholeFile(image, whole);
    writeWholeFile(shortImage, packedBy("zstd -q -c", cut));
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 3446});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(second.devicePath())});
    const std::vector<std::string> both{first.devicePath(), second.devicePath()};
    const PipedRun written = runPiped({"write", "--yes", image, both[0], both[1]}, environmentOf(sysfs));
    ASSERT_EQ(written.exitCode, 0) << written.err;

    const std::string warning = "surprised: unexpected shortness of image file at block 2500 , good luck\n";
    const std::string end = "ERROR: image file ended early, so the card matches it only as far as it goes\n";
    const PipedRun one = runPiped({"verify", shortImage, both[0]}, environmentOf(sysfs));
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.err, warning + end);

    const PipedRun several = runPiped({"verify", shortImage, both[0], both[1]}, environmentOf(sysfs));
    EXPECT_EQ(several.exitCode, 1);
    EXPECT_EQ(several.out, "");
    // Each card's warning as it comes, in either order; then each card's end, in the order named.
    const std::string warnings[] = {both[0] + ": " + warning, both[1] + ": " + warning};
    const std::string ends = both[0] + ": " + end + both[1] + ": " + end;
    EXPECT_TRUE(several.err == warnings[0] + warnings[1] + ends || several.err == warnings[1] + warnings[0] + ends)
        << several.err;
}

// On a terminal: one question names every card's disk, and only a yes writes.
TEST_F(CardimageSeveralCardsTest, OneQuestionNamesEveryCard) {
    TempDir dir;
    const auto blocks = patternBlocks(3000, 44);
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(blocks));
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 3446});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(second.devicePath())});
    const Bytes before[] = {first.contents(), second.contents()};
    const std::vector<std::string> arguments{"write", image, first.devicePath(), second.devicePath()};

    const bool firstIsE = card::kernelNameLess(first.deviceName(), second.deviceName());
    const std::string question = "Everything on each of these 2 cards\r\n"
                                 "  " + std::string(firstIsE ? "E" : "F") + ": " + first.deviceName() + ", 1.8 MB\r\n"
                                 "  " + std::string(firstIsE ? "F" : "E") + ": " + second.deviceName() + ", 1.8 MB\r\n"
                                 "is overwritten with " + image + ". Write? [y/N] ";

    const TerminalRun refused = runOnTerminal(arguments, environmentOf(sysfs), {{"[y/N]", "n\n"}});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.screen.rfind(question, 0), 0u) << refused.screen;
    EXPECT_NE(refused.screen.find("cardimage: nothing written"), std::string::npos) << refused.screen;
    EXPECT_EQ(first.contents(), before[0]);
    EXPECT_EQ(second.contents(), before[1]);

    const TerminalRun written = runOnTerminal(arguments, environmentOf(sysfs), {{"[y/N]", "y\n"}});
    EXPECT_EQ(written.exitCode, 0) << written.screen;
    EXPECT_EQ(written.screen.rfind(question, 0), 0u) << written.screen;
    EXPECT_NE(written.screen.find(first.devicePath() + ": done\r\n" + second.devicePath() + ": done\r\n"),
              std::string::npos)
        << written.screen;
    EXPECT_EQ(first.contents(), cardAfterWrite(before[0], blocks));
    EXPECT_EQ(second.contents(), cardAfterWrite(before[1], blocks));
}

// The checksum is of the bytes written: an image changed where it lies while
// the question waits is done on no card, each card's start left blank.
TEST_F(CardimageSeveralCardsTest, AnImageChangedWhileTheQuestionWaitsIsDoneOnNoCard) {
    TempDir dir;
    const Bytes file = imageFileOf(patternBlocks(3000, 46));
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, file);
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && sha256sum card.Kelpt > card.Kelpt.sha256").c_str()), 0);
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 3446});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(second.devicePath())});
    const auto changeAByte = [&] {
        Bytes changed = file;
        changed[700000] ^= 0x5A;
        writeWholeFile(image + ".new", changed);
        std::filesystem::rename(image + ".new", image);
    };

    const TerminalRun run = runOnTerminal({"write", image, first.devicePath(), second.devicePath()},
                                          environmentOf(sysfs), {{"[y/N]", "y\n"}}, changeAByte);

    EXPECT_EQ(run.exitCode, 1);
    for (const LoopCard* card : {&first, &second}) {
        EXPECT_NE(run.screen.find(card->devicePath() + ": ERROR: image file does not match its .sha256 checksum\r\n"),
                  std::string::npos)
            << run.screen;
        const Bytes onCard = card->contents();
        EXPECT_TRUE(std::all_of(onCard.begin(), onCard.begin() + 2048 * 512, [](std::uint8_t b) { return b == 0; }))
            << card->devicePath() << "'s first MiB is not blank";
    }
    EXPECT_EQ(run.screen.find("done"), std::string::npos) << run.screen;
}

// Nothing is touched unless every card can be written: a card named twice
// (by the same name, or by its letter and its path), a fixed disk, a letter
// that names no disk, a card too small for the image; each said with its drive.
TEST_F(CardimageSeveralCardsTest, RefusesTheRunBeforeAnyCardIsTouched) {
    TempDir dir;
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(patternBlocks(3000, 42)));
    LoopCard first({.blocks = 3446});
    LoopCard second({.blocks = 3446});
    LoopCard small({.blocks = 2048});
    LoopCard smaller({.blocks = 1024});
    FakeSysfs::Disk fixed = diskNamed(second.devicePath());
    fixed.listedRemovable = false;
    fixed.deviceRemovable = false;
    const FakeSysfs sysfs(
        {diskNamed(first.devicePath()), diskNamed(small.devicePath()), diskNamed(smaller.devicePath()), fixed});
    const Bytes before[] = {first.contents(), second.contents(), small.contents(), smaller.contents()};
    struct Case {
        const char* name;
        std::vector<std::string> drives;
        std::string err;
    };
    const std::string a = first.devicePath();
    const std::string s = small.devicePath();
    const std::string t = smaller.devicePath();
    // E names the disk listed first in the kernel's order of names.
    std::vector<const LoopCard*> removable{&first, &small, &smaller};
    std::sort(removable.begin(), removable.end(), [](const LoopCard* one, const LoopCard* other) {
        return card::kernelNameLess(one->deviceName(), other->deviceName());
    });
    const std::string e = removable.front()->devicePath();
    const std::string fixedPath = second.devicePath(); // a fixed disk: no card
    const std::vector<Case> cases{
        {"the same path twice", {a, a}, "ERROR: " + a + " names a card already named\n"},
        {"a letter and the path of its card", {"E", e}, "ERROR: " + e + " names a card already named\n"},
        {"a fixed disk, and a letter that names nothing", {a, fixedPath, "Q"},
         fixedPath + ": ERROR: MMC drive open error\ncardimage: " + fixedPath + ": " + fixedPath +
             " is a fixed disk, not a card\nQ: ERROR: MMC drive open error\ncardimage: Q: Q is the letter of no "
             "removable disk now (cardimage list shows the cards' letters)\n"},
        // The image's 3000 blocks are 1,536,000 bytes; 2048 blocks 1,048,576, 1024 blocks 524,288.
        {"a card too small", {a, s},
         s + ": ERROR: image larger than MMC card\ncardimage: " + s +
             ": the image holds 3000 blocks (1.5 MB), the card 2048 blocks (1.0 MB)\n"},
        {"two cards too small", {t, a, s},
         t + ": ERROR: image larger than MMC card\ncardimage: " + t +
             ": the image holds 3000 blocks (1.5 MB), the card 1024 blocks (524.3 kB)\n" + s +
             ": ERROR: image larger than MMC card\ncardimage: " + s +
             ": the image holds 3000 blocks (1.5 MB), the card 2048 blocks (1.0 MB)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"write", "--yes", image};
        arguments.insert(arguments.end(), c.drives.begin(), c.drives.end());
        const PipedRun run = runPiped(arguments, environmentOf(sysfs));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(first.contents(), before[0]);
    EXPECT_EQ(second.contents(), before[1]);
    EXPECT_EQ(small.contents(), before[2]);
    EXPECT_EQ(smaller.contents(), before[3]);
}

class CardimageSeveralFaultyCardsTest : public DeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override { return faultyFilesUnavailable(); }
};

// A card pulled in the middle of its write, and a counterfeit card that
// keeps only its first MiB, fail alone, each said with its drive, each with
// its start blank; the cards beside them hold the image, and the run's exit
// status is a failure. The image is larger than the pieces a card may run
// ahead of another: a failed card that kept its place would hold them back.
// Written without the probe (--no-probe), the counterfeit is found by its
// read back, as before the probe.
TEST_F(CardimageSeveralFaultyCardsTest, ACardThatFailsFailsAloneAndTheOthersHoldTheImage) {
    constexpr std::uint64_t kBlocks = 40960; // 20 MiB
    constexpr std::uint64_t kStartBytes = 2048 * 512;
    TempDir dir;
    const auto blocks = patternBlocks(kBlocks, 43);
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(blocks));
    LoopCard first({.blocks = kBlocks});
    // Held at its first block beyond its start, and pulled there.
    FaultyCard pulled({.contents = randomBlocks(kBlocks), .hold = HeldRequest{HeldRequest::Kind::Write, kStartBytes}});
    FaultyCard counterfeit({.contents = randomBlocks(kBlocks), .wrapAtBytes = kStartBytes});
    LoopCard last({.blocks = kBlocks});
    const FakeSysfs sysfs({diskNamed(first.devicePath()), diskNamed(pulled.devicePath()),
                           diskNamed(counterfeit.devicePath()), diskNamed(last.devicePath())});

    // By their letters, as a user names them.
    const std::vector<std::string> letters =
        lettersOf({first.devicePath(), pulled.devicePath(), counterfeit.devicePath(), last.devicePath()});

    auto running = std::async(std::launch::async, [&] {
        return runPiped({"write", "--yes", "--no-probe", image, letters[0], letters[1], letters[2], letters[3]},
                        environmentOf(sysfs));
    });
    const bool held = pulled.waitUntilHeld();
    pulled.goAway();
    const PipedRun run = running.get();

    ASSERT_TRUE(held) << "the pulled card was never written beyond its start: " << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, letters[0] + ": done\n" + letters[3] + ": done\n");
    // The pulled card's request fails as the card goes; the counterfeit's
    // block 2048 on lands on block 0 on, and is read back first.
    EXPECT_EQ(run.err, letters[1] + ": MMC ERROR: error 5 writing to MMC card.\ncardimage: " + letters[1] +
                           ": Input/output error\n" + letters[2] + ": MMC ERROR: card differs from image at block 2048\n");
    EXPECT_TRUE(first.contents() == bytesOfBlocks(blocks));
    EXPECT_TRUE(last.contents() == bytesOfBlocks(blocks));
    for (const FaultyCard* failed : {&pulled, &counterfeit}) {
        const Bytes stored = failed->storedBytes();
        EXPECT_TRUE(std::all_of(stored.begin(), stored.begin() + kStartBytes, [](std::uint8_t b) { return b == 0; }))
            << "a failed card holds a start that mounts";
    }
}

// On a terminal a card's failure is said as it happens, above the cards'
// line, while the other card still works: here the other card holds its read
// back until the screen shows the failure. Both ends are listed again at the
// end, in the order named. Without the probe, the counterfeit fails at its
// read back.
TEST_F(CardimageSeveralFaultyCardsTest, ACardsFailureIsSaidAsItHappensOnATerminal) {
    constexpr std::uint64_t kBlocks = 8192;
    constexpr std::uint64_t kStartBytes = 2048 * 512;
    TempDir dir;
    const auto blocks = patternBlocks(kBlocks, 44);
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(blocks));
    FaultyCard held({.contents = randomBlocks(kBlocks), .hold = HeldRequest{HeldRequest::Kind::Read, kStartBytes}});
    FaultyCard counterfeit({.contents = randomBlocks(kBlocks), .wrapAtBytes = kStartBytes});
    const FakeSysfs sysfs({diskNamed(held.devicePath()), diskNamed(counterfeit.devicePath())});
    const std::string failure = counterfeit.devicePath() + ": MMC ERROR: card differs from image at block 2048\r\n";

    // The counterfeit may fail before the held card reaches its read back:
    // the held card is let go only once it is held and the failure shows.
    std::promise<void> failureShown;
    std::future<void> shown = failureShown.get_future();
    std::atomic<bool> told{false};
    auto running = std::async(std::launch::async, [&] {
        return runOnTerminal({"write", "--yes", "--no-probe", image, held.devicePath(), counterfeit.devicePath()},
                             environmentOf(sysfs),
                             std::pair<std::string, std::string>{failure, ""}, [&] {
                                 if (!told.exchange(true)) failureShown.set_value();
                             });
    });
    const bool wasHeld = held.waitUntilHeld();
    // Bounds on a hang, not on speed: should the failure never show while the
    // card is held, the card is let go all the same, and the test fails below.
    const bool shownWhileHeld = wasHeld && shown.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    held.release();
    const TerminalRun run = running.get();

    ASSERT_TRUE(wasHeld) << run.screen;
    EXPECT_TRUE(shownWhileHeld) << "the failure was not said while the other card worked:\n" << run.screen;
    EXPECT_EQ(run.exitCode, 1);
    const std::size_t first = run.screen.find(failure);
    ASSERT_NE(first, std::string::npos) << run.screen;
    EXPECT_TRUE(run.screen.ends_with(held.devicePath() + ": done\r\n" + failure)) << run.screen;
    EXPECT_TRUE(bytesOfBlocks(blocks) == held.storedBytes());
}

// Ctrl-C's signal while one card holds a write of its blocks beyond the
// start: every card's write stops between pieces, each card's end is listed,
// and the last line says what the cards were left as, which the cards bear
// out: each holds the image whole, or is blank at its start, or is as it was.
TEST_F(CardimageSeveralFaultyCardsTest, CtrlCStopsEveryCardsWriteAndSaysWhatIsLeft) {
    constexpr std::uint64_t kBlocks = 40960;
    constexpr std::uint64_t kStartBytes = 2048 * 512;
    TempDir dir;
    const auto blocks = patternBlocks(kBlocks, 46);
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(blocks));
    FaultyCard held({.contents = randomBlocks(kBlocks), .hold = HeldRequest{HeldRequest::Kind::Write, 4 * kStartBytes}});
    LoopCard other({.blocks = kBlocks});
    const FakeSysfs sysfs({diskNamed(held.devicePath()), diskNamed(other.devicePath())});
    const Bytes before[] = {held.storedBytes(), other.contents()};

    StartedRun run({"write", "--yes", image, held.devicePath(), other.devicePath()}, environmentOf(sysfs),
                   dir.file("err"));
    const bool wasHeld = held.waitUntilHeld();
    run.send(SIGINT);
    held.release();
    const int exitCode = run.waitForEnd();
    const Bytes errors = readWholeFile(dir.file("err"));
    const std::string said(errors.begin(), errors.end());
    ASSERT_TRUE(wasHeld) << said;

    EXPECT_EQ(exitCode, 130);
    EXPECT_TRUE(said.ends_with("\ncardimage: interrupted by Ctrl-C (SIGINT): each card not done is blank at its "
                               "start, or as it was; write the image again onto it\n"))
        << said;
    EXPECT_TRUE(said.starts_with(held.devicePath() + ": MMC ERROR: error 125 writing to MMC card.\ncardimage: " +
                                 held.devicePath() + ": Operation canceled\n"))
        << said;
    const Bytes imageBytes = bytesOfBlocks(blocks);
    const Bytes after[] = {held.storedBytes(), other.contents()};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the held card" : "the other card");
        const bool blankStart =
            std::all_of(after[i].begin(), after[i].begin() + kStartBytes, [](std::uint8_t b) { return b == 0; });
        EXPECT_TRUE(after[i] == imageBytes || blankStart || after[i] == before[i]) << "a card half written with a start";
    }
    EXPECT_FALSE(after[0] == imageBytes) << "the held card was not stopped";
}

} // namespace
