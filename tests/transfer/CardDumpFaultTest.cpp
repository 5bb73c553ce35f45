// The card dump from a card with a bad sector: a loop device over a file whose
// reads fail at a chosen block, so that the kernel's read-ahead meets the
// error as it would on a real card.

#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/transfer/CardDump.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FaultyCard.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace cardtest;

class CardDumpFaultTest : public DeviceTest, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    std::optional<std::string> unavailableReason() const override { return faultyFilesUnavailable(); }
};

TEST_P(CardDumpFaultTest, ReportNamesTheBadBlockAndTheDumpKeepsEveryBlockBeforeIt) {
    const std::uint64_t badBlock = GetParam();
    const std::vector<std::uint8_t> cardBytes = randomBlocks(4096);
    FaultyCard card({.contents = cardBytes, .failReads = BlockFault{.firstBlock = badBlock}});
    card::LinuxVolumeBackend backend(card.roots());
    TempDir dir;
    RecordingDumpWindow window;
    window.dialogAnswer = dir.file("card.Kelpt");

    card::runCardDump(window.form, backend);

    const std::string expected = "error 5 reading MMC card at block " + std::to_string(badBlock);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{expected, "MMC ERROR"}}));
    const std::vector<std::uint8_t> before(cardBytes.begin(),
                                           cardBytes.begin() + static_cast<std::ptrdiff_t>(badBlock * 512));
    EXPECT_TRUE(readWholeFile(dir.file("card.Kelpt")) == before) << "the dump lacks readable blocks";
    EXPECT_EQ(window.statusText, badBlock == 0 ? "" : std::to_string(badBlock) + " blocks read");
}

// Block 0 and blocks in mid-card, inside and at the edges of the kernel's
// read-ahead windows.
INSTANTIATE_TEST_SUITE_P(BadBlock, CardDumpFaultTest, ::testing::Values(0u, 1u, 255u, 256u, 1000u, 4095u));

} // namespace
