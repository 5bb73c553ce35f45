// cardimage copy SOURCE DRIVE... on real block devices (loop cards, and FUSE
// cards that are pulled at a held request or keep less than they claim), and
// the counterfeit probe that write and copy run on every card before its
// first image block: what ends up on each card and in the kept image, what
// the run prints and its exit status.

#include "core/card/linux/KernelNameOrder.h"
#include "core/image/ImageHeader.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/FaultyCard.h"
#include "tests/support/LoopCard.h"
#include "tests/support/PackedBytes.h"
#include "tests/support/TempDir.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kStartBytes = 2048 * card::kBlockSize;

FakeSysfs::Disk diskNamed(const std::string& devicePath) {
    FakeSysfs::Disk disk;
    disk.name = devicePath.substr(std::string("/dev/").size());
    return disk;
}

Environment environmentOf(const FakeSysfs& sysfs) { return {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}}; }

// Whether the first `blocks` blocks of the two devices or files are the same
// bytes, as cmp compares them.
bool sameFirstBlocks(const std::string& one, const std::string& other, std::uint64_t blocks) {
    const std::string command = "cmp -s -n " + std::to_string(blocks * card::kBlockSize) + " '" + one + "' '" + other + "'";
    return std::system(command.c_str()) == 0;
}

Bytes firstBytesOf(const Bytes& bytes, std::uint64_t count) { return {bytes.begin(), bytes.begin() + count}; }

bool blankStart(const Bytes& stored) {
    return std::all_of(stored.begin(), stored.begin() + kStartBytes, [](std::uint8_t b) { return b == 0; });
}

// The bytes with their first MiB blank, as a failed write leaves a card.
Bytes withBlankStart(Bytes bytes) {
    std::fill_n(bytes.begin(), kStartBytes, std::uint8_t{0});
    return bytes;
}

class CardimageCopyTest : public DeviceTest {};

// --blocks N: only the source's first N blocks, onto a card larger than
// them, whose rest stays as it was; --image keeps the image of those N
// blocks (with its header) from the same reading, plain, or packed as its
// name ends and unpacked by the packing's own tool. The source is only read.
TEST_F(CardimageCopyTest, CopiesTheSourcesFirstBlocksAndKeepsItsImage) {
    constexpr std::uint64_t kCopied = 5000;
    TempDir dir;
    LoopCard source({.blocks = 8192});
    LoopCard target({.blocks = 6000});
    const FakeSysfs sysfs({diskNamed(source.devicePath()), diskNamed(target.devicePath())});
    const Bytes sourceBefore = source.contents();
    const Bytes targetBefore = target.contents();
    const Bytes expectedImage = imageFileOf(firstBytesOf(sourceBefore, kCopied * card::kBlockSize));

    for (const std::string name : {"copy.Kelpt", "copy.Kelpt.zst"}) {
        SCOPED_TRACE(name);
        const std::string image = dir.file(name);
        const PipedRun run = runPiped({"copy", "--yes", "--blocks", std::to_string(kCopied), "--image", image,
                                       source.devicePath(), target.devicePath()},
                                      environmentOf(sysfs));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, target.devicePath() + ": done\n" + image + ": done\n");
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(sameFirstBlocks(target.devicePath(), source.devicePath(), kCopied));
        const Bytes after = target.contents();
        EXPECT_TRUE(Bytes(after.begin() + kCopied * card::kBlockSize, after.end()) ==
                    Bytes(targetBefore.begin() + kCopied * card::kBlockSize, targetBefore.end()))
            << "the target's blocks beyond the copy changed";
        const Bytes kept = name.ends_with(".zst") ? packedBy("zstd -d -q -c", readWholeFile(image)) : readWholeFile(image);
        EXPECT_TRUE(kept == expectedImage) << "the kept image is not the source's header and blocks";
        EXPECT_TRUE(source.contents() == sourceBefore) << "the source card was written";
    }
}

// Nothing is touched unless every card can be: a target that is the source
// by another name, a target too small for the copy, more blocks asked for
// than the source holds, a source that is no card, a target named twice.
TEST_F(CardimageCopyTest, RefusesTheCopyBeforeAnyCardIsTouched) {
    LoopCard source({.blocks = 4096});
    LoopCard target({.blocks = 4096});
    LoopCard small({.blocks = 3000});
    LoopCard fixed({.blocks = 4096});
    FakeSysfs::Disk fixedDisk = diskNamed(fixed.devicePath());
    fixedDisk.listedRemovable = false;
    fixedDisk.deviceRemovable = false;
    const FakeSysfs sysfs(
        {diskNamed(source.devicePath()), diskNamed(target.devicePath()), diskNamed(small.devicePath()), fixedDisk});
    const Bytes before[] = {source.contents(), target.contents(), small.contents(), fixed.contents()};
    // The source's letter: E names the removable disk listed first in the kernel's order of names.
    std::vector<const LoopCard*> removable{&source, &target, &small};
    std::sort(removable.begin(), removable.end(), [](const LoopCard* one, const LoopCard* other) {
        return card::kernelNameLess(one->deviceName(), other->deviceName());
    });
    const std::string sourceLetter(1, static_cast<char>('E' + (std::find(removable.begin(), removable.end(), &source) -
                                                                removable.begin())));
    const std::string s = source.devicePath();
    const std::string t = target.devicePath();
    const std::string m = small.devicePath();
    const std::string f = fixed.devicePath();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases{
        {"the source by its letter as a target", {s, t, sourceLetter},
         "ERROR: " + sourceLetter + " names the source card\n"},
        {"a target too small", {s, m},
         m + ": ERROR: image larger than MMC card\ncardimage: " + m +
             ": the image holds 4096 blocks (2.1 MB), the card 3000 blocks (1.5 MB)\n"},
        {"more blocks than the source holds", {"--blocks", "4097", s, t},
         s + ": ERROR: --blocks 4097 is more than the source card's 4096 blocks\n"},
        {"a source that is no card", {f, t},
         f + ": ERROR: MMC drive open error\ncardimage: " + f + ": " + f + " is a fixed disk, not a card\n"},
        {"a target named twice", {s, t, t}, "ERROR: " + t + " names a card already named\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"copy", "--yes"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const PipedRun run = runPiped(arguments, environmentOf(sysfs));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_TRUE(source.contents() == before[0]);
    EXPECT_TRUE(target.contents() == before[1]);
    EXPECT_TRUE(small.contents() == before[2]);
    EXPECT_TRUE(fixed.contents() == before[3]);

    // Asked once, naming the source as what every card is overwritten with.
    const TerminalRun declined = runOnTerminal({"copy", s, t, m, "--blocks", "3000"}, environmentOf(sysfs),
                                               {{"[y/N]", "n\n"}});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_NE(declined.screen.find("is overwritten with " + s + ". Write? [y/N] n\r\ncardimage: nothing written\r\n"),
              std::string::npos)
        << declined.screen;
    EXPECT_TRUE(target.contents() == before[1]);
}

class CardimageFaultyCopyTest : public DeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override { return faultyFilesUnavailable(); }
};

// The source read once onto three cards, one of which is pulled at its first
// write beyond its start: it fails alone, blank at its start; the others
// hold the source's blocks, the larger one its own beyond them. The copy is
// larger than the pieces a card may run ahead of another.
TEST_F(CardimageFaultyCopyTest, CopiesOntoThreeCardsOneOfWhichFails) {
    constexpr std::uint64_t kBlocks = 40960; // 20 MiB
    LoopCard source({.blocks = kBlocks});
    LoopCard same({.blocks = kBlocks});
    LoopCard larger({.blocks = kBlocks + 4096});
    FaultyCard pulled({.contents = randomBlocks(kBlocks), .hold = HeldRequest{HeldRequest::Kind::Write, kStartBytes}});
    const FakeSysfs sysfs({diskNamed(source.devicePath()), diskNamed(same.devicePath()), diskNamed(larger.devicePath()),
                           diskNamed(pulled.devicePath())});
    const Bytes sourceBefore = source.contents();
    const Bytes largerBefore = larger.contents();
    const std::string s = source.devicePath();
    const std::string a = same.devicePath();
    const std::string b = larger.devicePath();
    const std::string p = pulled.devicePath();

    auto running = std::async(std::launch::async,
                              [&] { return runPiped({"copy", "--yes", s, a, p, b}, environmentOf(sysfs)); });
    const bool held = pulled.waitUntilHeld();
    pulled.goAway();
    const PipedRun run = running.get();

    ASSERT_TRUE(held) << "the pulled card was never written beyond its start: " << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, a + ": done\n" + b + ": done\n");
    EXPECT_EQ(run.err, p + ": MMC ERROR: error 5 writing to MMC card.\ncardimage: " + p + ": Input/output error\n");
    EXPECT_TRUE(sameFirstBlocks(a, s, kBlocks));
    EXPECT_TRUE(sameFirstBlocks(b, s, kBlocks));
    const Bytes largerAfter = larger.contents();
    EXPECT_TRUE(Bytes(largerAfter.begin() + kBlocks * card::kBlockSize, largerAfter.end()) ==
                Bytes(largerBefore.begin() + kBlocks * card::kBlockSize, largerBefore.end()));
    EXPECT_TRUE(blankStart(pulled.storedBytes())) << "the failed card holds a start that mounts";
    EXPECT_TRUE(source.contents() == sourceBefore);
}

// Without the probe, a counterfeit target (it wraps at its first MiB) is
// found by its read back, with the first block that differs: named from the
// source card opened again, its first pieces long gone from the one reading.
// The other target holds the copy.
TEST_F(CardimageFaultyCopyTest, ACounterfeitTargetWithoutTheProbeIsFoundByItsReadBack) {
    constexpr std::uint64_t kBlocks = 40960; // 20 MiB, more than the pieces kept
    LoopCard source({.blocks = kBlocks});
    LoopCard good({.blocks = kBlocks});
    FaultyCard counterfeit({.contents = randomBlocks(kBlocks), .wrapAtBytes = kStartBytes});
    const FakeSysfs sysfs(
        {diskNamed(source.devicePath()), diskNamed(good.devicePath()), diskNamed(counterfeit.devicePath())});
    const std::string c = counterfeit.devicePath();

    const PipedRun run =
        runPiped({"copy", "--yes", "--no-probe", source.devicePath(), good.devicePath(), c}, environmentOf(sysfs));

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, good.devicePath() + ": done\n");
    EXPECT_EQ(run.err, c + ": MMC ERROR: card differs from image at block 2048\n");
    EXPECT_TRUE(sameFirstBlocks(good.devicePath(), source.devicePath(), kBlocks));
    EXPECT_TRUE(blankStart(counterfeit.storedBytes()));
}

// A source pulled in the middle of its reading fails every target, each
// said with its drive and the source's block, each blank at its start, and
// no image is left under the --image name.
TEST_F(CardimageFaultyCopyTest, ASourcePulledMidReadFailsEveryTarget) {
    constexpr std::uint64_t kBlocks = 16384; // 8 MiB
    constexpr std::uint64_t kPulledAt = 4 * 1024 * 1024;
    TempDir dir;
    FaultyCard source({.contents = randomBlocks(kBlocks), .hold = HeldRequest{HeldRequest::Kind::Read, kPulledAt}});
    LoopCard first({.blocks = kBlocks});
    LoopCard second({.blocks = kBlocks});
    const FakeSysfs sysfs({diskNamed(source.devicePath()), diskNamed(first.devicePath()), diskNamed(second.devicePath())});
    const std::string image = dir.file("master.Kelpt");
    const std::string a = first.devicePath();
    const std::string b = second.devicePath();

    auto running = std::async(std::launch::async, [&] {
        return runPiped({"copy", "--yes", "--image", image, source.devicePath(), a, b}, environmentOf(sysfs));
    });
    const bool held = source.waitUntilHeld();
    source.goAway();
    const PipedRun run = running.get();

    ASSERT_TRUE(held) << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The block where the source failed, as the first target's line names
    // it: beyond the blocks read before the pull, not beyond the held one.
    const std::string lead = a + ": MMC ERROR: error 5 reading the source card at block ";
    ASSERT_TRUE(run.err.starts_with(lead)) << run.err;
    const std::uint64_t failedAt = std::stoull(run.err.substr(lead.size()));
    EXPECT_LE(failedAt, kPulledAt / card::kBlockSize);
    EXPECT_GE(failedAt, kStartBytes / card::kBlockSize);
    std::string expected;
    for (const std::string& target : {a, b}) {
        expected += target + ": MMC ERROR: error 5 reading the source card at block " + std::to_string(failedAt) +
                    "\ncardimage: " + target + ": Input/output error\n";
    }
    expected += "ERROR: image file " + image + " not made: the source card was not read to its end\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_TRUE(blankStart(first.contents()));
    EXPECT_TRUE(blankStart(second.contents()));
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a part of the image was left beside it";
}

// write onto a counterfeit card beside a good one: the probe refuses the
// counterfeit before its first image block, with its verdict, blank at its
// start and otherwise as it was (the probe's blocks put back); the good card
// is written. With --no-probe the counterfeit is written as before, and its
// read back finds it.
TEST_F(CardimageFaultyCopyTest, TheProbeRefusesACounterfeitCardBeforeItsFirstImageBlock) {
    constexpr std::uint64_t kBlocks = 40960; // claims 21.0 MB
    constexpr std::uint64_t kHolds = 4 * 1024 * 1024;
    TempDir dir;
    const auto blocks = patternBlocks(12000, 48);
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(blocks));
    LoopCard good({.blocks = kBlocks});
    const Bytes goodBefore = good.contents();

    for (const bool severalCards : {true, false}) {
        SCOPED_TRACE(severalCards ? "beside a good card" : "alone");
        FaultyCard counterfeit({.contents = randomBlocks(kHolds / card::kBlockSize), .sizeBytes = kBlocks * card::kBlockSize,
                                .wrapAtBytes = kHolds});
        const FakeSysfs sysfs({diskNamed(good.devicePath()), diskNamed(counterfeit.devicePath())});
        const std::string c = counterfeit.devicePath();
        std::vector<std::string> arguments{"write", "--yes", image};
        if (severalCards) arguments.push_back(good.devicePath());
        arguments.push_back(c);

        const PipedRun run = runPiped(arguments, environmentOf(sysfs));
        EXPECT_EQ(run.exitCode, 1);
        const std::string verdict = "MMC ERROR: the card claims 21.0 MB but holds about 4.2 MB\n";
        if (severalCards) {
            EXPECT_EQ(run.out, good.devicePath() + ": done\n");
            EXPECT_EQ(run.err, c + ": " + verdict);
            EXPECT_TRUE(good.contents() == cardAfterWrite(goodBefore, blocks));
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(run.err.ends_with(verdict)) << run.err;
        }
        EXPECT_TRUE(firstBytesOf(counterfeit.storedBytes(), kHolds) == withBlankStart(randomBlocks(kHolds / card::kBlockSize)))
            << "the counterfeit card holds more than a blank start";
    }

    FaultyCard counterfeit({.contents = randomBlocks(kHolds / card::kBlockSize), .sizeBytes = kBlocks * card::kBlockSize,
                            .wrapAtBytes = kHolds});
    const FakeSysfs sysfs({diskNamed(counterfeit.devicePath())});
    const PipedRun unprobed = runPiped({"write", "--yes", "--no-probe", image, counterfeit.devicePath()},
                                       environmentOf(sysfs));
    EXPECT_EQ(unprobed.exitCode, 1);
    EXPECT_TRUE(unprobed.err.ends_with("MMC ERROR: card differs from image at block 2048\n")) << unprobed.err;
    EXPECT_TRUE(blankStart(counterfeit.storedBytes()));
}

// Ctrl-C's signal while the probe of a write reads the card: the probe puts
// its blocks back and the write ends there, its card blank at its start and
// otherwise as it was, and the last line says so.
TEST_F(CardimageFaultyCopyTest, CtrlCDuringTheProbeLeavesTheCardBlankAtItsStart) {
    constexpr std::uint64_t kBlocks = 16384;
    TempDir dir;
    const std::string image = dir.file("card.Kelpt");
    writeWholeFile(image, imageFileOf(patternBlocks(12000, 49)));
    // The probe's second stamp lies 64 KiB into the card's third MiB; it is
    // held there as the probe saves what it will stamp.
    FaultyCard held({.contents = randomBlocks(kBlocks),
                     .hold = HeldRequest{HeldRequest::Kind::Read, 2 * kStartBytes + 64 * 1024}});
    const FakeSysfs sysfs({diskNamed(held.devicePath())});

    StartedRun run({"write", "--yes", image, held.devicePath()}, environmentOf(sysfs), dir.file("err"));
    const bool wasHeld = held.waitUntilHeld();
    run.send(SIGINT);
    held.release();
    const int exitCode = run.waitForEnd();
    const Bytes errors = readWholeFile(dir.file("err"));
    const std::string said(errors.begin(), errors.end());
    ASSERT_TRUE(wasHeld) << said;

    EXPECT_EQ(exitCode, 130) << said;
    EXPECT_TRUE(said.ends_with("MMC ERROR: error 125 writing to MMC card.\ncardimage: Operation canceled\n"
                               "cardimage: interrupted by Ctrl-C (SIGINT): the card's start is blank; write the image "
                               "again\n"))
        << said;
    EXPECT_TRUE(held.storedBytes() == withBlankStart(randomBlocks(kBlocks))) << "the probe's blocks were not put back";
}

} // namespace
