// cardimage probe on real block devices: a good loop card left byte for byte
// as it was, counterfeit cards (FUSE cards that wrap or drop writes beyond
// their real size, claiming 1 GiB) caught with the size they really hold,
// and a probe stopped by a pulled card or by Ctrl-C, each with what the user
// is told and what is left on the card.

#include "tests/support/DeviceTest.h"
#include "tests/support/FaultyCard.h"
#include "tests/support/LoopCard.h"
#include "tests/support/TempDir.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Whether the two files hold the same bytes, as cmp compares them.
bool sameBytes(const std::filesystem::path& one, const std::filesystem::path& other) {
    return std::system(("cmp -s '" + one.string() + "' '" + other.string() + "'").c_str()) == 0;
}

// The file's first `bytes`, the rest of a shorter file left out.
std::vector<std::uint8_t> firstBytes(const std::filesystem::path& file, std::uint64_t bytes) {
    std::vector<std::uint8_t> read(bytes);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(bytes));
    read.resize(static_cast<std::size_t>(in.gcount()));
    return read;
}

std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class CardimageProbeTest : public DeviceTest {};

TEST_F(CardimageProbeTest, GoodCardHoldsAllItClaimsAndIsLeftByteForByteAsItWas) {
    LoopCard card(LoopCard::Options{.blocks = 64 * 2048});
    FakeSysfs::Disk disk;
    disk.name = card.deviceName();
    FakeSysfs sysfs(std::vector<FakeSysfs::Disk>{disk});
    const Environment environment{{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}};
    TempDir dir;
    std::filesystem::copy_file(card.backingFile(), dir.file("before.bin"));
    const std::string driveLine = "E: " + card.deviceName() + ", 67.1 MB";

    const PipedRun probed = runPiped({"probe", "--yes", "E"}, environment);

    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    EXPECT_EQ(probed.out, "the card holds all the 67.1 MB it claims\n");
    EXPECT_EQ(probed.err, "");
    EXPECT_TRUE(sameBytes(card.backingFile(), dir.file("before.bin"))) << "the probe left the card changed";

    // Asked first, and nothing written without a yes.
    const PipedRun unasked = runPiped({"probe", "E"}, environment);
    EXPECT_EQ(unasked.exitCode, 1);
    EXPECT_EQ(unasked.err,
              "cardimage: not probing " + driveLine + ": there is no terminal to confirm it on; give --yes\n");
    const TerminalRun declined = runOnTerminal({"probe", "E"}, environment, {{"Probe? [y/N] ", "n\n"}});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_NE(declined.screen.find("The probe writes test blocks onto " + driveLine +
                                   "\r\nand puts back what they replaced. Probe? [y/N] n\r\ncardimage: nothing written\r\n"),
              std::string::npos)
        << declined.screen;
    EXPECT_TRUE(sameBytes(card.backingFile(), dir.file("before.bin")));

    // On a terminal: what is probed, each step on the progress line, the verdict.
    const TerminalRun shown = runOnTerminal({"probe", "--yes", "E"}, environment);
    EXPECT_EQ(shown.exitCode, 0);
    for (const std::string& part : {"Probing " + driveLine + "\r\n", std::string("\rsaving  ["),
                                    std::string("\rstamping  ["), std::string("\rreading back  ["),
                                    std::string("\rrestoring  ["),
                                    std::string("\rthe card holds all the 67.1 MB it claims\r\n")}) {
        EXPECT_NE(shown.screen.find(part), std::string::npos) << part << " not in " << shown.screen;
    }
    EXPECT_TRUE(sameBytes(card.backingFile(), dir.file("before.bin")));
}

class CardimageFakeCardProbeTest : public DeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override { return faultyFilesUnavailable(); }

    static constexpr std::uint64_t kClaimedBytes = 1024 * kMiB;
    static constexpr std::uint64_t kContentBlocks = 16 * 2048;

    // A card claiming 1 GiB: its first 16 MiB random, the rest zeros.
    static FaultyFile::Options claiming1GiB() {
        return {.contents = randomBlocks(kContentBlocks), .sizeBytes = kClaimedBytes};
    }
    static std::vector<std::uint8_t> cardBytesBelow(std::uint64_t bytes) {
        std::vector<std::uint8_t> expected = randomBlocks(kContentBlocks);
        expected.resize(bytes, 0);
        return expected;
    }
    static Environment environmentOf(const FaultyCard& card) {
        return {{"CARDIMAGE_SYSFS_ROOT", card.roots().sysfs.string()}};
    }
};

// Sizes of a few kinds: 7.5/64 of the claim, a power of two, whole MiB and
// a half (a wrap found through a multiple of it), and a size a few blocks
// over whole MiB, which a dropping card is found to within 1 MiB above.
// What the card held below its real size is there after the probe.
TEST_F(CardimageFakeCardProbeTest, CatchesCardsThatWrapOrDropWritesWithTheSizeTheyHold) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> wrapAt;
        std::optional<std::uint64_t> dropFrom;
        const char* line;
    };
    for (const Row& row : {
             Row{"wraps at 120 MiB", 120 * kMiB, std::nullopt, "the card claims 1.1 GB but holds about 125.8 MB"},
             Row{"wraps at 256 MiB", 256 * kMiB, std::nullopt, "the card claims 1.1 GB but holds about 268.4 MB"},
             Row{"wraps at 301.5 MiB", 301 * kMiB + kMiB / 2, std::nullopt,
                 "the card claims 1.1 GB but holds about 316.1 MB"},
             Row{"drops from 120 MiB", std::nullopt, 120 * kMiB, "the card claims 1.1 GB but holds about 125.8 MB"},
             Row{"drops from 200 MiB and 4 KiB", std::nullopt, 200 * kMiB + 4096,
                 "the card claims 1.1 GB but holds about 209.7 MB"},
             // 210.8 MB really.
             Row{"drops from 200 MiB and 1000 KiB", std::nullopt, 200 * kMiB + 1000 * 1024,
                 "the card claims 1.1 GB but holds about 210.8 MB"},
         }) {
        SCOPED_TRACE(row.name);
        FaultyFile::Options options = claiming1GiB();
        options.wrapAtBytes = row.wrapAt;
        options.dropWritesFromByte = row.dropFrom;
        FaultyCard card(options);

        const PipedRun probed = runPiped({"probe", "--yes", "E"}, environmentOf(card));

        EXPECT_EQ(probed.exitCode, 1);
        EXPECT_EQ(probed.out, std::string(row.line) + "\n");
        EXPECT_EQ(probed.err, "");
        const std::uint64_t real = row.wrapAt.value_or(row.dropFrom.value_or(0));
        EXPECT_TRUE(firstBytes(card.storedFile(), real) == cardBytesBelow(real))
            << "the card's bytes below its real size were not put back";
    }
}

// A card pulled while its stamps are read back: the failure is said at once
// with the block and the system's reason, the blocks that could not be put
// back are counted, and the program ends.
TEST_F(CardimageFakeCardProbeTest, PulledCardIsAFailureSaidAtOnce) {
    FaultyFile::Options options = claiming1GiB();
    // The second read of the first sample: its stamp read back.
    options.hold = HeldRequest{HeldRequest::Kind::Read, kMiB + 64 * 1024, 2};
    FaultyCard card(options);
    TempDir dir;
    StartedRun probe({"probe", "--yes", "E"}, environmentOf(card), dir.file("probe.err"));
    ASSERT_TRUE(card.waitUntilHeld()) << textOf(readWholeFile(dir.file("probe.err")));

    card.goAway();
    const int exitCode = probe.waitForEnd();

    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(textOf(readWholeFile(dir.file("probe.err"))),
              "MMC ERROR: the card failed the probe's read of block 2176\n"
              "cardimage: Input/output error\n"
              "MMC ERROR: 1024 of the blocks the probe stamped could not be put back, the first at block 2176\n"
              "cardimage: Input/output error\n");
}

// Ctrl-C, a closed terminal or a termination while the card is stamped: the
// blocks go back before the program ends as the signal ends it.
TEST_F(CardimageFakeCardProbeTest, StoppedProbePutsTheBlocksBackBeforeItEnds) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        FaultyFile::Options options = claiming1GiB();
        options.hold = HeldRequest{HeldRequest::Kind::Write, 512 * kMiB + 64 * 1024, 1}; // a stamp halfway
        FaultyCard card(options);
        TempDir dir;
        std::filesystem::copy_file(card.storedFile(), dir.file("before.bin"));
        StartedRun probe({"probe", "--yes", "E"}, environmentOf(card), dir.file("probe.err"));
        ASSERT_TRUE(card.waitUntilHeld()) << textOf(readWholeFile(dir.file("probe.err")));

        probe.send(signal);
        card.release();
        const int exitCode = probe.waitForEnd();

        EXPECT_EQ(exitCode, 128 + signal);
        EXPECT_EQ(textOf(readWholeFile(dir.file("probe.err"))),
                  "cardimage: the probe was stopped\nthe blocks the probe stamped were put back\n");
        EXPECT_TRUE(sameBytes(card.storedFile(), dir.file("before.bin"))) << "the stamps were left on the card";
    }
}

} // namespace
