// The counterfeit probe on the fake card: where it stamps and in which
// order, the real size it finds on cards that wrap or drop writes, and the
// card's blocks as they were after it, however it ended.

#include "core/transfer/CardProbe.h"
#include "tests/support/FakeVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using card::ProbeOutcome;
using cardtest::FakeVolumeBackend;
using Verdict = ProbeOutcome::Verdict;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(ProbeSamples, SpreadOverTheWholeCardBeyondItsFirstMiB) {
    struct Row {
        std::uint64_t claimed;
        std::uint64_t stride;
        std::size_t samples; // the grid's and the last block
    };
    for (const Row& row : {
             Row{64 * kGiB, 32 * kMiB, 2048 + 1},  // 1 MiB + 64 KiB + i * 32 MiB below 64 GiB - 512
             Row{kGiB, kMiB, 1023 + 1},            // a stride of 512 KiB would be less than 1 MiB
             Row{3 * kGiB, kMiB, 3071 + 1},        // 1.5 MiB rounded down to a power of two
             Row{kMiB + 128 * 1024, kMiB, 1 + 1},  // one 64 KiB into the second MiB, and the last block
         }) {
        SCOPED_TRACE(row.claimed);
        EXPECT_EQ(card::probeStride(row.claimed), row.stride);
        const std::vector<std::uint64_t> samples = card::probeSamples(row.claimed);
        ASSERT_EQ(samples.size(), row.samples);
        EXPECT_EQ(samples.front(), kMiB + 64 * 1024);
        EXPECT_EQ(samples.back(), row.claimed - 512);
        EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
        EXPECT_EQ(samples[1] - samples[0], std::min(row.stride, row.claimed - 512 - kMiB - 64 * 1024));
    }
    // The last block alone, and nothing beyond the first MiB to stamp.
    EXPECT_EQ(card::probeSamples(kMiB + 1024), (std::vector<std::uint64_t>{kMiB + 512}));
    EXPECT_TRUE(card::probeSamples(kMiB).empty());
    EXPECT_TRUE(card::probeSamples(0).empty());
}

// The first block at which the two differ; nothing when they are the same.
std::optional<std::size_t> firstDifference(const std::vector<card::Block>& now, const std::vector<card::Block>& before) {
    const auto [at, _] = std::mismatch(now.begin(), now.end(), before.begin(), before.end());
    if (at == now.end() && now.size() == before.size()) return std::nullopt;
    return static_cast<std::size_t>(at - now.begin());
}

class RecordingProbeWindow : public card::ProbeWindow {
public:
    void showProgress(const card::ProbeProgress& progress) override {
        steps.push_back(progress);
        if (stopAt && *stopAt == progress) stop = true;
    }
    bool stopRequested() override { return stop; }

    std::vector<card::ProbeProgress> steps;
    std::optional<card::ProbeProgress> stopAt;
    bool stop = false;
};

// A fake card of `blocks` pattern blocks, as a card holds them.
class CardProbeTest : public ::testing::Test {
protected:
    void makeCard(std::uint64_t blocks) {
        backend.script.sizeBlocks = blocks;
        backend.record.kept = cardtest::patternBlocks(std::min<std::uint64_t>(blocks, keptBlocks), 5);
        before = backend.record.kept;
    }
    ProbeOutcome probe(bool destructive = false) {
        card::CardVolume volume = card::CardVolume::open(backend, "E", card::AccessMode::Write);
        EXPECT_FALSE(volume.refusal());
        return card::probeCard(volume, window, {0x5eed5eed12345678, destructive});
    }
    // The card's blocks, as many as it first held.
    std::vector<card::Block> held() const {
        std::vector<card::Block> now = backend.record.kept;
        now.resize(before.size());
        return now;
    }

    std::uint64_t keptBlocks = 1u << 20;
    FakeVolumeBackend backend;
    RecordingProbeWindow window;
    std::vector<card::Block> before;
};

TEST_F(CardProbeTest, GoodCardIsStampedInOrderReadBackAndLeftAsItWas) {
    constexpr std::uint64_t kBlocks = 16 * 2048; // 16 MiB: a sample at each MiB from the first
    makeCard(kBlocks);

    const ProbeOutcome outcome = probe();

    EXPECT_EQ(outcome.verdict, Verdict::HoldsAll);
    EXPECT_EQ(outcome.claimedBytes, kBlocks * 512);
    EXPECT_EQ(outcome.blocksNotRestored, 0u);
    EXPECT_EQ(firstDifference(held(), before), std::nullopt);
    // The stamps in ascending order, then as many blocks put back, each a
    // block, none in the card's first MiB.
    const std::vector<cardtest::CardWriteCall>& writes = backend.record.writes;
    ASSERT_EQ(writes.size(), 2 * 16u);
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(writes[i].first, (i + 1) * 2048 + 128);
    EXPECT_EQ(writes[15].first, kBlocks - 1);
    for (const cardtest::CardWriteCall& write : writes) {
        EXPECT_EQ(write.blocks, 1u);
        EXPECT_GE(write.first, 2048u);
    }
    // Every stamp was written before the first was read back.
    EXPECT_EQ(backend.record.writesBeforeReadBack[16], 16u);
}

// Cards that claim 64 MiB and really hold less, found to the block where they
// wrap and to within 1 MiB where they drop writes; their blocks as they
// were afterwards.
TEST_F(CardProbeTest, FindsTheRealSizeOfCardsThatWrapOrDropWrites) {
    constexpr std::uint64_t kBlocks = 64 * 2048;
    struct Row {
        const char* name;
        std::optional<std::size_t> wrapAt;
        std::optional<std::size_t> dropFrom;
        std::uint64_t realBytes;
    };
    for (const Row& row : {
             Row{"wraps at 8 MiB", 8 * 2048, std::nullopt, 8 * kMiB},
             Row{"wraps at 7.5 MiB", 15 * 1024, std::nullopt, 7 * kMiB + 512 * 1024},
             Row{"wraps at 32 MiB", 32 * 2048, std::nullopt, 32 * kMiB},
             Row{"wraps at 3 MiB", 3 * 2048, std::nullopt, 3 * kMiB},
             Row{"drops from 8 MiB", std::nullopt, 8 * 2048, 8 * kMiB},
             Row{"drops from 7.5 MiB", std::nullopt, 15 * 1024, 8 * kMiB},
             Row{"drops from 40 MiB and a block", std::nullopt, 40 * 2048 + 1, 40 * kMiB},
             Row{"drops from 40 MiB and 96 KiB", std::nullopt, 40 * 2048 + 192, 41 * kMiB},
             Row{"drops from its last MiB", std::nullopt, 63 * 2048 + 7, 63 * kMiB},
             Row{"drops its last block", std::nullopt, 128 * 1024 - 1, 64 * kMiB - 512},
         }) {
        SCOPED_TRACE(row.name);
        backend.script = {};
        backend.record = {};
        backend.script.wrapAt = row.wrapAt;
        backend.script.dropWritesFrom = row.dropFrom;
        keptBlocks = row.wrapAt.value_or(kBlocks);
        makeCard(kBlocks);

        const ProbeOutcome outcome = probe();

        EXPECT_EQ(outcome.verdict, Verdict::HoldsLess);
        EXPECT_EQ(outcome.claimedBytes, kBlocks * 512);
        EXPECT_EQ(outcome.realBytes, row.realBytes);
        EXPECT_EQ(outcome.blocksNotRestored, 0u);
        EXPECT_EQ(firstDifference(held(), before), std::nullopt);
        // Where the card keeps what was written: beyond its first MiB on a
        // card that drops writes, and never on the partition table (its
        // first 34 blocks) on one that wraps.
        for (const cardtest::CardWriteCall& write : backend.record.writes) {
            if (row.dropFrom) {
                EXPECT_GE(write.first, 2048u);
            } else {
                EXPECT_GE(write.first % *row.wrapAt, 34u) << write.first;
            }
        }
    }
}

// A stop asked for at any step ends the probe there, with the blocks
// stamped so far put back; a destructive probe leaves its stamps.
TEST_F(CardProbeTest, StopPutsTheStampedBlocksBack) {
    constexpr std::uint64_t kBlocks = 16 * 2048;
    for (const card::ProbeProgress& at : {
             card::ProbeProgress{card::ProbeStep::Saving, 3, 16},
             card::ProbeProgress{card::ProbeStep::Stamping, 7, 16},
             card::ProbeProgress{card::ProbeStep::ReadingBack, 15, 16},
         }) {
        SCOPED_TRACE(static_cast<int>(at.step));
        backend.script = {};
        backend.record = {};
        window = RecordingProbeWindow{};
        window.stopAt = at;
        makeCard(kBlocks);

        const ProbeOutcome outcome = probe();

        EXPECT_EQ(outcome.verdict, Verdict::Stopped);
        EXPECT_EQ(outcome.blocksNotRestored, 0u);
        EXPECT_EQ(outcome.blocksPutBack, at.step == card::ProbeStep::Saving ? 0u : at.step == card::ProbeStep::Stamping ? 7u : 16u);
        EXPECT_EQ(firstDifference(held(), before), std::nullopt);
        EXPECT_EQ(window.steps.back().step,
                  at.step == card::ProbeStep::Saving ? card::ProbeStep::Saving : card::ProbeStep::Restoring);
    }

    backend.script = {};
        backend.record = {};
    window = RecordingProbeWindow{};
    makeCard(kBlocks);
    EXPECT_EQ(probe(true).verdict, Verdict::HoldsAll);
    EXPECT_EQ(backend.record.writes.size(), 16u);
    EXPECT_EQ(backend.record.readBacks.size(), 16u);
    EXPECT_NE(firstDifference(held(), before), std::nullopt);
}

// A block the card cannot write ends the probe at once, named with the
// system's error; every other stamped block is put back, and the one that
// cannot be written is told as not put back.
TEST_F(CardProbeTest, CardFailureIsToldAndTheRestPutBack) {
    constexpr std::uint64_t kBlocks = 16 * 2048;
    makeCard(kBlocks);
    backend.script.failWriteAt = 5 * 2048 + 128; // the fifth sample's
    backend.script.writeError = EIO;

    const ProbeOutcome outcome = probe();

    EXPECT_EQ(outcome.verdict, Verdict::CardFailed);
    ASSERT_TRUE(outcome.cardFailure);
    EXPECT_EQ(*outcome.cardFailure, (card::ProbeCardFailure{true, 5 * 2048 + 128, EIO}));
    EXPECT_EQ(outcome.blocksNotRestored, 1u);
    EXPECT_EQ(outcome.firstBlockNotRestored, 5u * 2048 + 128);
    EXPECT_EQ(outcome.restoreErrorNumber, EIO);
    EXPECT_EQ(outcome.blocksPutBack, 4u);
    EXPECT_EQ(firstDifference(held(), before), std::nullopt);
    EXPECT_EQ(window.steps.back(), (card::ProbeProgress{card::ProbeStep::Restoring, 5, 5}));
}

TEST_F(CardProbeTest, CardOfUnknownSizeIsNotProbed) {
    makeCard(16 * 2048);
    backend.script.sizeBlocks.reset();
    EXPECT_EQ(probe().verdict, Verdict::SizeUnknown);
    EXPECT_TRUE(backend.record.writes.empty());
}

} // namespace
