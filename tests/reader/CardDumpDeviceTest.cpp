/*
 * Dumps a real loop device, shown through a fake sysfs as drive E, into an image file through a
 * recording window, then checks the messages shown, the file's bytes and the status history. The
 * fixture's SetUp skips each test when loop devices are unavailable, or fails it when device tests
 * are required.
 */
#include "CardDump.h"
#include "LinuxVolumeBackend.h"
#include "LoopCard.h"
#include "RecordingWindows.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace cardtest;

class CardDumpDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = loopDevicesUnavailable()) {
            if (deviceTestsRequired()) FAIL() << *reason;
            GTEST_SKIP() << *reason;
        }
    }
};

TEST_F(CardDumpDeviceTest, DumpsAWholeCardAsHeaderPlusBlocks) {
    LoopCard card({.blocks = 3446});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    TempDir dir;
    RecordingDumpWindow window;
    window.dialogAnswer = dir.file("card.Kelpt");

    card::runCardDump(window, backend);

    ASSERT_EQ(window.messages, (std::vector<ShownMessage>{{"done", "image"}}));
    // The expected image is an eight-byte header followed by every byte of the card's backing
    // file.
    const std::vector<std::uint8_t> expected = [&] {
        std::vector<std::uint8_t> bytes{0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00};
        const auto cardBytes = readWholeFile(card.backingFile());
        bytes.insert(bytes.end(), cardBytes.begin(), cardBytes.end());
        return bytes;
    }();
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.file("card.Kelpt_t")));
    EXPECT_EQ(window.statusText, "");
    // Entry 3445 holds the count after the last of the 3446 blocks, while the final status text is
    // empty.
    EXPECT_EQ(window.statusHistory.at(3445), "3446 blocks read");
}

} // namespace
