// The card's first MiB held back by a write: the card's own made blank
// before any block beyond it reaches the card, kept blank by the flush of
// the rest, the image's written last, and blank again after a write found
// wrong. Over the fake card, whose record
// shows every write in the order the card took it. Each test runs with the
// image handed over a block at a time and in pieces, which may reach across
// the start's end: the card sees the same writes.

#include "core/card/CardStartWrittenLast.h"
#include "tests/support/FakeVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
using card::Block;

constexpr std::size_t kStartBlocks = 2048; // a MiB of blocks

// Blocks a call; 1: writeBlock() itself.
class CardStartWrittenLastTest : public ::testing::TestWithParam<std::size_t> {
protected:
    CardStartWrittenLastTest() {
        backend.script.sizeBlocks = 8192;
        backend.record.kept = std::vector<Block>(8192, patternBlock(99)); // the card's contents before
    }

    std::unique_ptr<card::DeviceHandle> openCard() {
        return std::make_unique<card::CardStartWrittenLast>(
            backend.openDevice("E", card::AccessMode::Write).take());
    }
    // Takes the blocks of `image` in order, a piece a call, what a call did
    // not take handed over again, as the write does; the block that failed,
    // if one did.
    std::optional<std::size_t> writeBlocks(card::DeviceHandle& card, const std::vector<Block>& image) {
        const std::size_t pieceBlocks = GetParam();
        for (std::size_t first = 0; first < image.size();) {
            if (pieceBlocks == 1) {
                if (!card.writeBlock(image[first]).ok) return first;
                ++first;
                continue;
            }
            const std::size_t count = std::min(pieceBlocks, image.size() - first);
            const card::BlocksWritten written = card.writeBlocks(std::span(image).subspan(first, count));
            if (!written.stop.ok) return first + written.blocks;
            if (written.blocks == 0) {
                ADD_FAILURE() << "nothing taken, nothing stopping it, at block " << first;
                return first;
            }
            first += written.blocks;
        }
        return std::nullopt;
    }
    bool startIsBlank() const {
        return std::all_of(backend.record.kept.begin(), backend.record.kept.begin() + kStartBlocks,
                           [](const Block& block) { return block == Block{}; });
    }

    FakeVolumeBackend backend;
};

TEST_P(CardStartWrittenLastTest, BlanksTheStartBeforeTheBlocksBeyondAndWritesItLast) {
    const auto image = patternBlocks(5000, 3);
    const auto card = openCard();

    ASSERT_EQ(writeBlocks(*card, std::vector<Block>(image.begin(), image.begin() + kStartBlocks)), std::nullopt);
    EXPECT_TRUE(backend.record.writes.empty()) << "the card's start went to the card before the rest";
    ASSERT_EQ(writeBlocks(*card, std::vector<Block>(image.begin() + kStartBlocks, image.end())), std::nullopt);
    ASSERT_FALSE(backend.record.writes.empty());
    EXPECT_EQ(backend.record.writes.front(), (CardWriteCall{0, kStartBlocks})) << "not blanked first";
    EXPECT_EQ(backend.record.writes[1], (CardWriteCall{kStartBlocks, 1})) << "block 2048 not next, in order";
    EXPECT_TRUE(startIsBlank());

    // The rest is pushed to the card and read back with the start still blank.
    ASSERT_EQ(card->flushToMedium(), 0);
    EXPECT_TRUE(startIsBlank()) << "the flush wrote the card's start";
    EXPECT_EQ(std::vector<Block>(backend.record.kept.begin() + kStartBlocks, backend.record.kept.begin() + 5000),
              std::vector<Block>(image.begin() + kStartBlocks, image.end()));

    ASSERT_EQ(card->writeCardStart(), 0);
    EXPECT_EQ(backend.record.writes.back(), (CardWriteCall{0, kStartBlocks})) << "the start not written last";
    EXPECT_EQ(std::vector<Block>(backend.record.kept.begin(), backend.record.kept.begin() + 5000), image);
    const std::size_t writes = backend.record.writes.size();
    EXPECT_EQ(card->writeCardStart(), 0);
    EXPECT_EQ(backend.record.writes.size(), writes) << "the start written twice";
}

TEST_P(CardStartWrittenLastTest, AnImageWithinTheStartReachesTheCardOnlyAsItsStart) {
    const auto image = patternBlocks(100, 5);
    const std::vector<Block> before = backend.record.kept;
    {
        const auto card = openCard();
        ASSERT_EQ(writeBlocks(*card, image), std::nullopt);
        EXPECT_EQ(card->blankCardStart(), 0);
    }
    EXPECT_TRUE(backend.record.writes.empty()) << "a write never flushed touched the card";
    EXPECT_EQ(backend.record.kept, before);

    const auto card = openCard();
    ASSERT_EQ(writeBlocks(*card, image), std::nullopt);
    ASSERT_EQ(card->flushToMedium(), 0);
    EXPECT_TRUE(backend.record.writes.empty()) << "the flush wrote the card's start";
    ASSERT_EQ(card->writeCardStart(), 0);
    EXPECT_EQ(backend.record.writes, (std::vector<CardWriteCall>{{0, 100}}));
    EXPECT_EQ(std::vector<Block>(backend.record.kept.begin(), backend.record.kept.begin() + 100), image);
}

// After the write, a read back that finds the card wrong: the start the
// write gave the card goes again, a big image's whole MiB, a small one's blocks.
TEST_P(CardStartWrittenLastTest, BlankingAfterTheWriteUndoesTheStartItWrote) {
    for (const std::size_t blocks : {std::size_t{100}, std::size_t{5000}}) {
        SCOPED_TRACE(blocks);
        const auto card = openCard();
        ASSERT_EQ(writeBlocks(*card, patternBlocks(blocks, 6)), std::nullopt);
        ASSERT_EQ(card->flushToMedium(), 0);
        ASSERT_EQ(card->writeCardStart(), 0);
        ASSERT_EQ(card->blankCardStart(), 0);
        const std::size_t blanked = std::min(blocks, kStartBlocks);
        EXPECT_EQ(backend.record.writes.back(), (CardWriteCall{0, blanked}));
        EXPECT_TRUE(std::all_of(backend.record.kept.begin(), backend.record.kept.begin() + blanked,
                                [](const Block& block) { return block == Block{}; }));
    }
}

// A write that fails. Beyond the start: the card's start was blanked first,
// stays blank, and nothing is written after the failure; the blocks before
// it are the image's, those after it the card's own. In the blanking: the
// write stops at the first block beyond the start, the card untouched.
TEST_P(CardStartWrittenLastTest, AFailedWriteLeavesTheStartBlankAndWritesNothingAfter) {
    struct Case {
        const char* name;
        std::size_t failWriteAt;
        std::size_t stopsAt;
        bool startBlanked;
        std::vector<CardWriteCall> firstAndLast; // the first write and the last; none at all when empty
    };
    const Case cases[] = {
        {"well beyond the start", 3000, 3000, true, {{0, kStartBlocks}, {2999, 1}}},
        {"at the first block beyond the start", kStartBlocks, kStartBlocks, true, {{0, kStartBlocks}, {0, kStartBlocks}}},
        {"in the blanking", 100, kStartBlocks, false, {}},
    };
    const auto image = patternBlocks(5000, 4);
    const std::vector<Block> before = backend.record.kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.record = {};
        backend.record.kept = before;
        backend.script.failWriteAt = c.failWriteAt;
        const auto card = openCard();

        EXPECT_EQ(writeBlocks(*card, image), c.stopsAt);
        if (c.firstAndLast.empty()) {
            EXPECT_TRUE(backend.record.writes.empty());
        } else {
            ASSERT_FALSE(backend.record.writes.empty());
            EXPECT_EQ(backend.record.writes.front(), c.firstAndLast[0]) << "not blanked first";
            EXPECT_EQ(backend.record.writes.back(), c.firstAndLast[1]) << "written after the failure";
        }
        std::vector<Block> expected = before;
        if (c.startBlanked) std::fill_n(expected.begin(), kStartBlocks, Block{});
        std::copy(image.begin() + kStartBlocks, image.begin() + static_cast<std::ptrdiff_t>(c.stopsAt),
                  expected.begin() + kStartBlocks);
        EXPECT_EQ(startIsBlank(), c.startBlanked);
        EXPECT_TRUE(backend.record.kept == expected) << "the card holds other blocks than the write gave it";
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, CardStartWrittenLastTest, ::testing::Values(1, 1000, 2048, 4096),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "of" + std::to_string(info.param) + "Blocks";
                         });

} // namespace
