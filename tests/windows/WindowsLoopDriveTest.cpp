// The Windows backend on a real block device: a Linux loop device that the
// Wine drive E: stands for (a "e::" device link, the drive marked as a floppy
// so that it counts as removable), set up and taken down by
// loop-drive-test.sh, which also checks the card's bytes from the Linux side
// afterwards. Run without that set-up, every test here skips.
//
// The card file's block b holds loopCardBlock(b, 1) to begin with; the tests
// leave blocks [0, kWrittenBlocks) holding loopCardBlock(b, 2). Drive G: is a
// card of its own, read-only, its block b holding loopCardBlock(b, 3), for the
// tests that read whole cards: none of them depends on what the writing tests
// leave on E:, or on the order the tests run in.
//
// Drive F: is a second loop device, holding a file system that Linux has
// mounted: Wine's dismount of a volume really unmounts it. The script checks
// that a write open that does not get past the media check leaves it mounted,
// and (running WineDismountsForReal alone, afterwards) that the backend's
// dismount would not have.

#include "core/card/CardVolume.h"
#include "core/card/windows/WindowsVolumeBackend.h"
#include "tests/support/DeviceTestsRequired.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace {

using card::AccessMode;
using card::BlockRead;
using card::kBlockSize;

constexpr std::size_t kCardBlocks = 8229;    // 4 MiB and 37 blocks, as the script makes it
constexpr std::size_t kWrittenBlocks = 5000; // two whole requests and part of a third

// The same bytes as the script's pattern.
card::Block loopCardBlock(std::size_t block, unsigned seed) {
    card::Block bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((block * 131 + i * 7 + seed * 29 + (block >> 8)) & 0xff);
    return bytes;
}

class LoopDrive : public testing::Test {
protected:
    void SetUp() override {
        const char* file = std::getenv("CARDTEST_LOOP_CARD_FILE");
        // Run by itself rather than through loop-drive-test.sh: where device
        // tests are required, that is a failure, not a skip.
        if (!file) {
            const char* reason = "no loop device behind drive E: (run through loop-drive-test.sh)";
            if (cardtest::deviceTestsRequired()) FAIL() << reason;
            GTEST_SKIP() << reason;
        }
        cardFile = file;
    }

    // The card's bytes as the loop device's backing file holds them.
    std::vector<std::uint8_t> cardFileBytes() const { return cardtest::readWholeFile(cardFile); }

    std::string cardFile;
    card::WindowsVolumeBackend backend;
};

TEST_F(LoopDrive, IsARemovableDriveAndItsLineSaysSo) {
    EXPECT_EQ(::GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    const std::vector<std::string> lines = backend.describeDrives();
    ASSERT_EQ(lines.size(), 3u) << "E, F and G are the removable drives of the test's Wine prefix";
    // Wine answers the disk number, not the size or make queries; the label
    // is the drive folder's.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("(Disk [0-9]+, )?size unknown, \"CARDTEST\""))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("(Disk [0-9]+, )?size unknown"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("(Disk [0-9]+, )?size unknown"))) << lines[2];
}

TEST_F(LoopDrive, ReadsTheCardsBlocksFromItsFirstByte) {
    const auto device = backend.openDevice("G", AccessMode::Read);
    ASSERT_TRUE(device);
    card::Block buffer{};
    for (std::size_t b = 0; b < kCardBlocks; ++b) {
        ASSERT_EQ(device->readBlock(buffer).status, BlockRead::Status::Block) << "block " << b;
        ASSERT_EQ(buffer, loopCardBlock(b, 3)) << "block " << b;
    }
    // Wine reads nothing at the device's end, which is the end of the volume.
    EXPECT_EQ(device->readBlock(buffer).status, BlockRead::Status::EndOfVolume);
}

TEST_F(LoopDrive, CardVolumeStopsAtTheGeometryCheckUnderWine) {
    // Wine implements no disk geometry query for a block device, so the card
    // volume goes no further than its second check here, for either access,
    // and nothing is written.
    const std::vector<std::uint8_t> before = cardFileBytes();
    for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        cardtest::RecordingMessageSink sink;
        EXPECT_FALSE(cardtest::openAndShow(backend, "E", mode, sink));
        const std::vector<cardtest::ShownMessage> expected{
            {"IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR"}};
        EXPECT_EQ(sink.shown, expected);
    }
    cardtest::RecordingMessageSink sink;
    EXPECT_FALSE(cardtest::openAndShow(backend, "H", AccessMode::Write, sink)) << "H: names no drive";
    const std::vector<cardtest::ShownMessage> expected{{"MMC drive open error", "ERROR"}};
    EXPECT_EQ(sink.shown, expected);
    EXPECT_EQ(cardFileBytes(), before);
}

TEST_F(LoopDrive, WritesBlocksOntoTheCardARequestAtATimeItsStartBlankThenLast) {
    // Whatever an earlier test left on the card: the blocks not written must
    // stay so, and the first stays until the end.
    const std::vector<std::uint8_t> before = cardFileBytes();
    ASSERT_EQ(before.size(), kCardBlocks * kBlockSize);
    const auto blockBefore = [&](std::size_t b) {
        card::Block block{};
        std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(b * kBlockSize), kBlockSize, block.begin());
        return block;
    };
    // The volume's media type is unknown under Wine, so the backend hands the
    // handle over unlocked, as it does for any volume that is not a card.
    const auto device = backend.openDevice("E", AccessMode::Write);
    ASSERT_TRUE(device);
    // What the system has been handed so far, through a handle of its own
    // (Wine keeps a device's writes in Linux's cache until the flush, so the
    // backing file does not show them yet).
    const auto observer = card::openRawDevice(card::devicePathFor("E"), AccessMode::Read).take();
    ASSERT_TRUE(observer);
    struct alignas(card::kReadBackAlignment) OneBlock {
        card::Block bytes{};
    };
    const auto seen = std::make_unique<OneBlock>();
    const auto handedOver = [&](std::size_t b, const card::Block& expected) {
        EXPECT_EQ(observer->readBack(b * kBlockSize, seen->bytes).status, BlockRead::Status::Block);
        return seen->bytes == expected;
    };
    const auto blank = [&](std::size_t b) {
        EXPECT_EQ(observer->readBack(b * kBlockSize, seen->bytes).status, BlockRead::Status::Block);
        return seen->bytes == card::Block{};
    };
    constexpr std::size_t kRequestBlocks = card::kRequestBytes / kBlockSize;
    for (std::size_t b = 0; b < kWrittenBlocks; ++b) {
        const card::BlockWrite written = device->writeBlock(loopCardBlock(b, 2));
        ASSERT_TRUE(written.ok) << "block " << b << ": error " << written.errorNumber;
        // Every finished request beyond the card's first MiB has been sent
        // before the next block is written, that MiB made blank before them;
        // the image's first MiB waits until it is written last.
        if ((b + 1) % kRequestBlocks == 0) {
            EXPECT_EQ(handedOver(b, loopCardBlock(b, 2)), b >= kRequestBlocks) << "block " << b;
            if (b < kRequestBlocks) {
                EXPECT_TRUE(handedOver(0, blockBefore(0))) << "the card's first block was written before the end";
            } else {
                EXPECT_TRUE(blank(0)) << "the card's first block is not blank while the rest is written";
            }
        }
    }
    EXPECT_TRUE(handedOver(kWrittenBlocks - 1, blockBefore(kWrittenBlocks - 1)))
        << "the last, unfinished request was sent before the flush";
    ASSERT_EQ(device->flushToMedium(), 0);
    EXPECT_TRUE(blank(0)) << "the flush wrote the card's start";
    ASSERT_EQ(device->writeCardStart(), 0);

    // What the card holds, read past the system's cache through the same handle.
    struct alignas(card::kReadBackAlignment) Blocks {
        std::array<std::uint8_t, 16 * kBlockSize> bytes{};
    };
    const auto readBack = std::make_unique<Blocks>();
    ASSERT_EQ(device->readBack(4096 * kBlockSize, readBack->bytes).status, BlockRead::Status::Block);
    for (std::size_t b = 0; b < 16; ++b) {
        const card::Block expected = loopCardBlock(4096 + b, 2);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), readBack->bytes.begin() + b * kBlockSize));
    }

    const std::vector<std::uint8_t> stored = cardFileBytes();
    ASSERT_EQ(stored.size(), kCardBlocks * kBlockSize);
    for (std::size_t b = 0; b < kCardBlocks; ++b) {
        const card::Block expected = b < kWrittenBlocks ? loopCardBlock(b, 2) : blockBefore(b);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), stored.begin() + b * kBlockSize)) << "block " << b;
    }
}

TEST_F(LoopDrive, TakesTheVolumeAndWritesThroughTheLockedHandle) {
    // Wine answers the lock and unlock with success without locking anything,
    // and dismounts a device only when Linux has it mounted; this one is not.
    const auto device = card::openRawDevice(card::devicePathFor("E"), AccessMode::Write).take();
    ASSERT_TRUE(device);
    std::vector<std::chrono::milliseconds> paused;
    EXPECT_EQ(device->takeVolume({}, [&](std::chrono::milliseconds pause) { paused.push_back(pause); }), 0);
    EXPECT_TRUE(paused.empty());
    for (std::size_t b = 0; b < 16; ++b) ASSERT_TRUE(device->writeBlock(loopCardBlock(b, 2)).ok);
    EXPECT_EQ(device->flushToMedium(), 0);
}

// What Wine gives the backend for a volume whose media type it cannot tell:
// the handle, neither locked nor dismounted, for the card volume to refuse.
TEST_F(LoopDrive, AMountedVolumeThatFailsTheMediaCheckIsNotDismounted) {
    EXPECT_TRUE(backend.openDevice("F", AccessMode::Write));
    cardtest::RecordingMessageSink sink;
    EXPECT_FALSE(cardtest::openAndShow(backend, "F", AccessMode::Write, sink));
    const std::vector<cardtest::ShownMessage> expected{{"IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR"}};
    EXPECT_EQ(sink.shown, expected);
}

// Shows that the check above can fail: taking the volume dismounts it, and
// under Wine that unmounts the file system on Linux (and detaches the loop
// device). Run alone, after the others, by the script.
TEST_F(LoopDrive, DISABLED_WineDismountsForReal) {
    const auto device = card::openRawDevice(card::devicePathFor("F"), AccessMode::Write).take();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->takeVolume({}, [](std::chrono::milliseconds) {}), 0);
}

} // namespace
