// The card write against a scripted volume and real image files: header checks,
// the size label, the progress steps, short images, the read back of the card,
// and every failure report.

#include "core/image/ImageHeader.h"
#include "core/transfer/CardWrite.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
using card::Block;
using card::ImageHeader;

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

const ShownMessage kDone{"done", "Quillon"};

std::vector<std::uint8_t> headerBytes(ImageHeader header) {
    const auto bytes = header.encode();
    return {bytes.begin(), bytes.end()};
}

std::size_t blocksReadBack(const FakeVolumeRecord& record) {
    std::size_t bytes = 0;
    for (const ReadBackCall& call : record.readBacks) bytes += call.bytes;
    return bytes / card::kBlockSize;
}

// What the window saw at each bar update, together with how many blocks the
// card held at that moment (while the card is read back: how many were read
// back), the status texts in turn, and what the volume had been through when
// a message came up.
class ObservingWriteWindow : public RecordingWriteWindow {
public:
    explicit ObservingWriteWindow(const FakeVolumeBackend& backend)
        : record_(backend.record), blocksReadBack_(backend.blocksReadBack) {}

    struct BarStep {
        int position;
        std::size_t blocksOnCard;
        friend bool operator==(const BarStep&, const BarStep&) = default;
    };
    std::vector<BarStep> barSteps;      // while writing
    std::vector<BarStep> readBackSteps; // while the status label says ", verifying"
    std::vector<std::string> statusHistory;
    std::vector<FakeVolumeRecord> recordAtMessage;
    bool panelVisibleAtMessage = false;
    std::string statusAtMessage;

    bool readingBack() const { return statusText.ends_with(", verifying"); }

    void setStatusText(const std::string& text) override {
        RecordingWriteWindow::setStatusText(text);
        statusHistory.push_back(text);
    }
    void setProgress(int position) override {
        RecordingWriteWindow::setProgress(position);
        if (readingBack()) readBackSteps.push_back({position, blocksReadBack_});
        else barSteps.push_back({position, record_.written.size()});
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        RecordingWriteWindow::showMessage(text, caption);
        recordAtMessage.push_back(record_);
        panelVisibleAtMessage = progressVisible;
        statusAtMessage = statusText;
    }

private:
    const FakeVolumeRecord& record_;
    const std::atomic<std::size_t>& blocksReadBack_;
};

class CardWriteTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeVolumeBackend backend;
    ObservingWriteWindow window{backend};
    std::string imagePath = dir.file("card.Kelpt");

    // The image file is already confirmed, as after an earlier choice.
    void useImage(const std::vector<std::uint8_t>& bytes) {
        writeWholeFile(imagePath, bytes);
        window.confirmedPath = imagePath;
    }
    void useImage(const std::vector<Block>& blocks) {
        useImage(imageFileWithHeader(ImageHeader::forBlockCount(static_cast<std::int32_t>(blocks.size())), blocks));
    }

    void run() { card::runCardWrite(window.form, backend); }

    void expectVolumeClosed() const {
        EXPECT_EQ(backend.record.opens, 1);
        EXPECT_EQ(backend.record.closes, 1);
        EXPECT_EQ(backend.record.lastMode, card::AccessMode::Write);
    }
};

// --- Header checks ---------------------------------------------------------

struct BadHeader {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* report;
};
// Test names in CTest show the case, not the bytes of the parameter.
void PrintTo(const BadHeader& row, std::ostream* out) { *out << row.name; }

class CardWriteHeaderTest : public CardWriteTest, public ::testing::WithParamInterface<BadHeader> {};

TEST_P(CardWriteHeaderTest, IsRefusedBeforeAnythingReachesTheCard) {
    useImage(GetParam().file);
    run();
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{GetParam().report, "ERROR"}}));
    EXPECT_TRUE(backend.record.written.empty());
    EXPECT_EQ(window.statusText, "");
    EXPECT_FALSE(window.progressEverShown);
    EXPECT_EQ(window.dialogsShown, 0);
    expectVolumeClosed();
}

// An image beside a .sha256 that names other bytes is refused with the
// checksum's report before a block of it reaches the card (the write), or
// the card is read for it (the verify).
TEST_F(CardWriteTest, AnImageThatIsNotWhatItsSha256NamesIsRefusedBeforeAnyBlock) {
    useImage(patternBlocks(300));
    const std::string otherDigest = std::string(64, 'a') + "  card.Kelpt\n"; // sha256sum's line for other bytes
    writeWholeFile(imagePath + ".sha256", {otherDigest.begin(), otherDigest.end()});
    const std::vector<ShownMessage> refused{{"image file does not match its .sha256 checksum", "ERROR"}};

    run();
    EXPECT_EQ(window.messages, refused);
    EXPECT_TRUE(backend.record.writes.empty());
    EXPECT_EQ(backend.record.flushes, 0);
    EXPECT_FALSE(window.progressEverShown);
    expectVolumeClosed();

    window.messages.clear();
    card::runCardVerify(window.form, backend);
    EXPECT_EQ(window.messages, refused);
    EXPECT_TRUE(backend.record.readBacks.empty());
    EXPECT_TRUE(backend.record.writes.empty());
}

std::vector<std::uint8_t> offByOneCheck() {
    ImageHeader header = ImageHeader::forBlockCount(2);
    header.iCheck += 1;
    return imageFileWithHeader(header, patternBlocks(2));
}

std::vector<std::uint8_t> firstBytesOf(ImageHeader header, std::size_t count) {
    auto bytes = headerBytes(header);
    bytes.resize(count);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CardWriteHeaderTest,
    ::testing::Values(
        BadHeader{"Empty", {}, "image header failed (iLastBlock)"},
        BadHeader{"ThreeBytes", firstBytesOf(ImageHeader::forBlockCount(1), 3), "image header failed (iLastBlock)"},
        BadHeader{"FourBytes", firstBytesOf(ImageHeader::forBlockCount(1), 4), "image header failed (iCheck)"},
        BadHeader{"SixBytes", firstBytesOf(ImageHeader::forBlockCount(1), 6), "image header failed (iCheck)"},
        BadHeader{"SevenBytes", firstBytesOf(ImageHeader::forBlockCount(1), 7), "image header failed (iCheck)"},
        BadHeader{"CheckOffByOne", offByOneCheck(), "image header failed (iCheck & iLastBlock)"},
        // The check belongs to the header; blocks behind it do not make a wrong one right.
        BadHeader{"CheckOfAnotherCount", imageFileWithHeader({2, ImageHeader::forBlockCount(3).iCheck}, patternBlocks(2)),
                  "image header failed (iCheck & iLastBlock)"},
        // A count below zero with its matching check value: damaged all the same.
        BadHeader{"CountMinusOne", imageFileWithHeader(ImageHeader::forBlockCount(-1), patternBlocks(2)),
                  "image header failed (iLastBlock)"},
        BadHeader{"CountMinusFive", imageFileWithHeader(ImageHeader::forBlockCount(-5), patternBlocks(2)),
                  "image header failed (iLastBlock)"},
        BadHeader{"SmallestCount", headerBytes(ImageHeader::forBlockCount(kInt32Min)),
                  "image header failed (iLastBlock)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A whole write -----------------------------------------------------------

struct SizeLabel {
    std::int32_t blocks;
    const char* text;
};
void PrintTo(const SizeLabel& row, std::ostream* out) { *out << row.blocks; }

class CardWriteSizeTest : public CardWriteTest, public ::testing::WithParamInterface<SizeLabel> {};

TEST_P(CardWriteSizeTest, WritesEveryBlockInOrderAndShowsTheSize) {
    const auto blocks = patternBlocks(static_cast<std::size_t>(GetParam().blocks));
    useImage(blocks);
    run();
    EXPECT_EQ(window.statusText, GetParam().text);
    const std::string text = GetParam().text;
    EXPECT_EQ(window.statusHistory, (std::vector<std::string>{text, text + ", verifying", text}));
    EXPECT_EQ(window.statusAtMessage, text);
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(backend.record.written, blocks);
    EXPECT_FALSE(window.progressVisible);
    expectVolumeClosed();
}

INSTANTIATE_TEST_SUITE_P(EpromSize, CardWriteSizeTest,
                         ::testing::Values(SizeLabel{3445, "3445 block image"},
                                           SizeLabel{3446, "3446 block image 128k Eprom"},
                                           SizeLabel{3447, "3447 block image"}),
                         [](const auto& info) { return std::to_string(info.param.blocks); });

// --- Card size -------------------------------------------------------------

struct CardSizeRow {
    const char* name;
    std::optional<std::uint64_t> cardBlocks; // nothing: the size cannot be known
    std::int32_t announced;
    std::size_t blocksInFile;
    bool refused;
    const char* statusText; // written out here, apart from the code that makes it
};
void PrintTo(const CardSizeRow& row, std::ostream* out) { *out << row.name; }

class CardWriteCardSizeTest : public CardWriteTest, public ::testing::WithParamInterface<CardSizeRow> {};

TEST_P(CardWriteCardSizeTest, ImageLargerThanTheCardIsRefusedBeforeAnyBlock) {
    const CardSizeRow& row = GetParam();
    backend.script.sizeBlocks = row.cardBlocks;
    useImage(imageFileWithHeader(ImageHeader::forBlockCount(row.announced), patternBlocks(row.blocksInFile)));
    run();
    EXPECT_EQ(window.statusText, row.statusText);
    expectVolumeClosed();
    if (!row.refused) {
        EXPECT_EQ(window.messages.back(), kDone);
        return;
    }
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"image larger than MMC card", "ERROR"}}));
    EXPECT_EQ(window.recordAtMessage.at(0).closes, 0) << "the report comes before the clean-up";
    EXPECT_TRUE(backend.record.written.empty());
    EXPECT_EQ(backend.record.flushes, 0);
    EXPECT_FALSE(window.progressEverShown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CardWriteCardSizeTest,
    ::testing::Values(CardSizeRow{"OneBlockLarger", 100, 101, 101, true, "101 block image"},
                      CardSizeRow{"ExactlyTheCard", 100, 100, 100, false, "100 block image"},
                      CardSizeRow{"Smaller", 100, 3, 3, false, "3 block image"},
                      // The announced count decides, not what the file holds.
                      CardSizeRow{"LargerAnnouncedShortFile", 100, 101, 2, true, "101 block image"},
                      CardSizeRow{"SizeUnknown", std::nullopt, 101, 101, false, "101 block image"},
                      CardSizeRow{"ZeroBlocksOnEmptyCard", 0, 0, 0, false, "0 block image"},
                      // The Eprom's count keeps its longer label whether it fits or not.
                      CardSizeRow{"EpromImageOnItsCard", 3446, 3446, 3446, false, "3446 block image 128k Eprom"},
                      CardSizeRow{"EpromImageTooLarge", 3445, 3446, 3446, true, "3446 block image 128k Eprom"},
                      CardSizeRow{"LargestCount", 100, kInt32Max, 1, true, "2147483647 block image"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardWriteTest, DataBehindTheAnnouncedBlocksIsNeverWritten) {
    const auto blocks = patternBlocks(5);
    useImage(imageFileWithHeader(ImageHeader::forBlockCount(3), blocks));
    run();
    EXPECT_EQ(backend.record.written, std::vector<Block>(blocks.begin(), blocks.begin() + 3));
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
}

TEST_F(CardWriteTest, ZeroBlockImageWritesNothingAndNeverShowsThePanel) {
    useImage(std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00, 0x2E, 0xFB, 0xFF, 0xFF});
    run();
    EXPECT_EQ(window.statusHistory, std::vector<std::string>{"0 block image"}) << "nothing to read back";
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_TRUE(backend.record.written.empty());
    EXPECT_TRUE(backend.record.readBacks.empty());
    EXPECT_FALSE(window.progressEverShown);
    expectVolumeClosed();
}

TEST_F(CardWriteTest, CardIsFlushedAndClosedBeforeDone) {
    useImage(patternBlocks(3));
    run();
    ASSERT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    const FakeVolumeRecord& atDone = window.recordAtMessage.at(0);
    EXPECT_EQ(atDone.written.size(), 3u);
    EXPECT_EQ(atDone.flushes, 1);
    EXPECT_TRUE(atDone.flushedAfterLastWrite);
    EXPECT_EQ(atDone.closes, 1);
    EXPECT_FALSE(window.panelVisibleAtMessage);
}

// --- Progress ------------------------------------------------------------------

using BarSteps = std::vector<ObservingWriteWindow::BarStep>;

TEST_F(CardWriteTest, BarMovesOncePerHundredBlocks) {
    useImage(patternBlocks(250));
    run();
    // The first step is the reset before the header is read.
    EXPECT_EQ(window.barSteps, (BarSteps{{0, 0}, {0, 1}, {40, 101}, {80, 201}}));
    // Again while the card is read back, each step once its blocks are read.
    EXPECT_EQ(window.readBackSteps, (BarSteps{{0, 0}, {40, 250}, {80, 250}}));
    EXPECT_TRUE(window.progressEverShown);
    EXPECT_FALSE(window.progressVisible);
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
}

// --- Short images ----------------------------------------------------------------

struct ShortImage {
    const char* name;
    std::int32_t announced;
    std::size_t wholeBlocks;   // complete blocks in the file
    std::size_t trailingBytes; // bytes of the next block that are there
    BarSteps bar;
};
void PrintTo(const ShortImage& row, std::ostream* out) { *out << row.name; }

class CardWriteShortImageTest : public CardWriteTest, public ::testing::WithParamInterface<ShortImage> {};

TEST_P(CardWriteShortImageTest, WarnsOnceWritesThePartBlockFilledWithZerosAndEndsWithDone) {
    const ShortImage& image = GetParam();
    const auto blocks = patternBlocks(image.wholeBlocks + 1);
    auto bytes = imageFileWithHeader(ImageHeader::forBlockCount(image.announced), blocks);
    bytes.resize(8 + image.wholeBlocks * card::kBlockSize + image.trailingBytes);
    useImage(bytes);

    run();

    const std::string warning = "unexpected shortness of image file at block " +
                                std::to_string(image.wholeBlocks) + " , good luck";
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{warning, "surprised"}, kDone}));
    ASSERT_EQ(backend.record.written.size(), image.wholeBlocks + 1);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(image.wholeBlocks),
                           backend.record.written.begin()));
    // The block that came up short: what arrived, then zeros, never bytes of
    // the block before it.
    Block expectedLast{};
    std::copy_n(blocks[image.wholeBlocks].begin(), image.trailingBytes, expectedLast.begin());
    EXPECT_EQ(backend.record.written.back(), expectedLast);
    // Exactly the written blocks are read back, and they match.
    EXPECT_EQ(blocksReadBack(backend.record), image.wholeBlocks + 1);
    EXPECT_EQ(window.barSteps, image.bar);
    EXPECT_FALSE(window.progressVisible);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CardWriteShortImageTest,
    ::testing::Values(
        // The bar stays at 80: 250 / 100 is the hundred recorded at block 200.
        ShortImage{"CutAt230", 250, 230, 0, {{0, 0}, {0, 1}, {40, 101}, {80, 201}}},
        ShortImage{"CutInsideBlock230", 250, 230, 100, {{0, 0}, {0, 1}, {40, 101}, {80, 201}}},
        ShortImage{"LastBlockMissing", 250, 249, 0, {{0, 0}, {0, 1}, {40, 101}, {80, 201}}},
        // 300 / 100 is a new hundred, so the bar jumps to the end.
        ShortImage{"LastBlockMissingAtAHundred", 300, 299, 0, {{0, 0}, {0, 1}, {33, 101}, {66, 201}, {100, 300}}},
        ShortImage{"NoBlockAtAll", 5, 0, 0, {{0, 0}, {100, 1}}},
        ShortImage{"FirstBlockCut", 5, 0, 7, {{0, 0}, {100, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Card failures ---------------------------------------------------------------

class CardWriteErrorTest : public CardWriteTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CardWriteErrorTest, ReportsTheErrorNumberAndKeepsTheBlocksBeforeIt) {
    const std::size_t failingBlock = GetParam();
    const auto blocks = patternBlocks(250);
    useImage(blocks);
    backend.script.failWriteAt = failingBlock;
    backend.script.writeError = ENOSPC;

    run();

    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"error 28 writing to MMC card.", "MMC ERROR"}}));
    EXPECT_EQ(backend.record.written,
              std::vector<Block>(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(failingBlock)));
    EXPECT_FALSE(window.progressVisible);
    EXPECT_EQ(window.statusText, "250 block image");
    expectVolumeClosed();
}

INSTANTIATE_TEST_SUITE_P(AtBlock, CardWriteErrorTest, ::testing::Values(0u, 1u, 150u, 249u));

TEST_F(CardWriteTest, FailedFlushIsAFailedWrite) {
    const auto blocks = patternBlocks(120);
    useImage(blocks);
    backend.script.flushError = EIO;

    run();

    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"error 5 writing to MMC card.", "MMC ERROR"}}));
    EXPECT_EQ(backend.record.written, blocks);
    EXPECT_EQ(backend.record.flushes, 1);
    EXPECT_FALSE(window.progressVisible);
    EXPECT_FALSE(window.panelVisibleAtMessage);
    expectVolumeClosed();
}

// --- Reading the card back -----------------------------------------------------------

// The blocks beyond the card's start first, then its first MiB, which the
// real cards take last.
TEST_F(CardWriteTest, AfterTheFlushEveryWrittenBlockIsReadBackInLargeAlignedChunksAndNoOther) {
    constexpr std::size_t kImageBlocks = 20000; // two whole chunks of 4 MiB and a part one
    backend.script.sizeBlocks = 30000;
    useImage(patternBlocks(kImageBlocks));

    run();

    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    constexpr std::size_t kChunk = 4 * 1024 * 1024;
    constexpr std::size_t kStart = 1024 * 1024;
    constexpr std::size_t kLastChunk = kImageBlocks * card::kBlockSize - kStart - 2 * kChunk;
    EXPECT_EQ(backend.record.readBacks,
              (std::vector<ReadBackCall>{{kStart, kChunk, true},
                                         {kStart + kChunk, kChunk, true},
                                         {kStart + 2 * kChunk, kLastChunk, true},
                                         {0, kStart, true}}));
    EXPECT_EQ(backend.record.flushesBeforeFirstReadBack, 1);
    EXPECT_EQ(window.statusHistory,
              (std::vector<std::string>{"20000 block image", "20000 block image, verifying", "20000 block image"}));
    // The same steps as the write's, none before its blocks were read back.
    std::vector<int> writePositions, readBackPositions;
    for (const auto& step : window.barSteps) writePositions.push_back(step.position);
    for (const auto& step : window.readBackSteps) {
        readBackPositions.push_back(step.position);
        EXPECT_GE(step.blocksOnCard * 100, static_cast<std::size_t>(step.position) * kImageBlocks);
    }
    writePositions.erase(writePositions.begin()); // the reset before the header is read
    EXPECT_EQ(readBackPositions, writePositions);
    EXPECT_EQ(readBackPositions.back(), 99);
    EXPECT_FALSE(window.progressVisible);
}

struct FaultyCardRow {
    const char* name;
    std::size_t imageBlocks;
    FakeVolumeScript card;
    ShownMessage report;
};
void PrintTo(const FaultyCardRow& row, std::ostream* out) { *out << row.name; }

class CardReadBackFaultTest : public CardWriteTest, public ::testing::WithParamInterface<FaultyCardRow> {};

TEST_P(CardReadBackFaultTest, IsReportedInsteadOfDoneAndCleanedUpAsAFailedWrite) {
    const FaultyCardRow& row = GetParam();
    backend.script = row.card;
    backend.script.sizeBlocks = 30000; // what the card says it holds
    const auto blocks = patternBlocks(row.imageBlocks);
    useImage(blocks);

    run();

    EXPECT_EQ(window.messages, std::vector<ShownMessage>{row.report});
    EXPECT_EQ(backend.record.written, blocks) << "every write was taken";
    EXPECT_TRUE(window.panelVisibleAtMessage);
    EXPECT_EQ(window.statusAtMessage, std::to_string(row.imageBlocks) + " block image, verifying");
    EXPECT_EQ(window.statusText, std::to_string(row.imageBlocks) + " block image");
    EXPECT_FALSE(window.progressVisible);
    expectVolumeClosed();
}

FakeVolumeScript cardThat(std::optional<std::size_t> wrapAt, std::optional<std::size_t> dropWritesFrom,
                          std::optional<std::size_t> failReadBackAt = std::nullopt) {
    FakeVolumeScript script;
    script.wrapAt = wrapAt;
    script.dropWritesFrom = dropWritesFrom;
    script.failReadBackAt = failReadBackAt;
    return script;
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardReadBackFaultTest,
    ::testing::Values(
        // Block 5000 on lands on block 0 on; the blocks beyond the card's
        // start are read back first, and 2048 is the first of them overwritten.
        FaultyCardRow{"WrapsAtItsRealSize", 12000, cardThat(5000, std::nullopt),
                      {"card differs from image at block 2048", "MMC ERROR"}},
        FaultyCardRow{"DropsWritesInsideAStretch", 12000, cardThat(std::nullopt, 9000),
                      {"card differs from image at block 9000", "MMC ERROR"}},
        FaultyCardRow{"DropsWritesFromAChunksStart", 12000, cardThat(std::nullopt, 8192),
                      {"card differs from image at block 8192", "MMC ERROR"}},
        FaultyCardRow{"DropsTheLastBlock", 12000, cardThat(std::nullopt, 11999),
                      {"card differs from image at block 11999", "MMC ERROR"}},
        FaultyCardRow{"FailsToReadTheFirstBlock", 12000, cardThat(std::nullopt, std::nullopt, 0),
                      {"error 5 reading MMC card at block 0", "MMC ERROR"}},
        FaultyCardRow{"FailsToReadABlockOfTheLastChunk", 12000, cardThat(std::nullopt, std::nullopt, 10001),
                      {"error 5 reading MMC card at block 10001", "MMC ERROR"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The block that came up short is checked as it was written: zeros behind
// the bytes the file had, which a card that lost it does not hold.
TEST_F(CardWriteTest, ShortBlockThatTheCardLostIsFound) {
    const auto blocks = patternBlocks(3000);
    auto bytes = imageFileWithHeader(ImageHeader::forBlockCount(3000), blocks);
    bytes.resize(8 + 2999 * card::kBlockSize + 100);
    useImage(bytes);
    backend.script.sizeBlocks = 4000;
    backend.script.dropWritesFrom = 2999;

    run();

    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{
                                   {"unexpected shortness of image file at block 2999 , good luck", "surprised"},
                                   {"card differs from image at block 2999", "MMC ERROR"}}));
}

// --- The card's start, written last --------------------------------------------

// Over a card opened as the real backends open one for writing, its first
// MiB held back (CardStartWrittenLast).
class CardStartLastTest : public CardWriteTest {
protected:
    static constexpr std::size_t kStartBlocks = 2048;
    static constexpr std::size_t kStartBytes = kStartBlocks * card::kBlockSize;

    CardStartLastTest() {
        backend.script.startWrittenLast = true;
        backend.script.sizeBlocks = 8192;
        backend.record.kept = std::vector<Block>(8192, patternBlock(99)); // the card's contents before
    }
    bool startIsBlank() const {
        return std::all_of(backend.record.kept.begin(), backend.record.kept.begin() + kStartBlocks,
                           [](const Block& block) { return block == Block{}; });
    }
};

// Blanked first, the rest written and read back, the start found blank
// still, and only then the image's start written and read back.
TEST_F(CardStartLastTest, TheImagesStartGoesOntoTheCardAfterEveryOtherBlockWasReadBack) {
    const auto blocks = patternBlocks(5000);
    useImage(blocks);

    run();

    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    const std::vector<CardWriteCall>& writes = backend.record.writes;
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), (CardWriteCall{0, kStartBlocks})) << "the start not blanked first";
    EXPECT_EQ(writes.back(), (CardWriteCall{0, kStartBlocks})) << "the image's start not written last";
    const std::size_t beforeTheStart = writes.size() - 1;
    EXPECT_EQ(backend.record.readBacks,
              (std::vector<ReadBackCall>{{kStartBytes, (5000 - kStartBlocks) * card::kBlockSize, true},
                                         {0, kStartBytes, true},
                                         {0, kStartBytes, true}}));
    EXPECT_EQ(backend.record.writesBeforeReadBack,
              (std::vector<std::size_t>{beforeTheStart, beforeTheStart, beforeTheStart + 1}))
        << "the start written before the rest was read back, or not read back after it";
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), backend.record.kept.begin()));
}

struct LastStepFailure {
    const char* name;
    std::function<void(FakeVolumeScript&)> card;
    ShownMessage report;
    bool startTried; // the image's start went to the card, in part
};
void PrintTo(const LastStepFailure& row, std::ostream* out) { *out << row.name; }

class CardStartLastFailureTest : public CardStartLastTest, public ::testing::WithParamInterface<LastStepFailure> {};

// Whatever fails after the blocks were written, the write is not done and
// the card's start is blank: never the image's start over a card found wrong.
TEST_P(CardStartLastFailureTest, LeavesTheCardsStartBlank) {
    const LastStepFailure& row = GetParam();
    const auto blocks = patternBlocks(5000);
    useImage(blocks);
    row.card(backend.script);

    run();

    EXPECT_EQ(window.messages, std::vector<ShownMessage>{row.report});
    EXPECT_TRUE(startIsBlank()) << "a card not done holds a start that mounts";
    // The blanking before the rest, the image's start where it was tried,
    // and the blanking again after the failure.
    EXPECT_EQ(backend.record.writeAtCalls, row.startTried ? 3 : 2);
    expectVolumeClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CardStartLastFailureTest,
    ::testing::Values(
        LastStepFailure{"FlushFails", [](FakeVolumeScript& card) { card.flushError = EIO; },
                        {"error 5 writing to MMC card.", "MMC ERROR"}, false},
        LastStepFailure{"RestDiffers", [](FakeVolumeScript& card) { card.dropWritesFrom = 3000; },
                        {"card differs from image at block 3000", "MMC ERROR"}, false},
        // The card's start found blank cannot be read back, before the image's start is tried.
        LastStepFailure{"BlankStartCannotBeReadBack", [](FakeVolumeScript& card) { card.failReadBackAt = 10; },
                        {"error 5 reading MMC card at block 10", "MMC ERROR"}, false},
        // The image's start, written, cannot be read back: the last step before "done".
        LastStepFailure{"WrittenStartCannotBeReadBack",
                        [](FakeVolumeScript& card) {
                            card.failReadBackAt = 10;
                            card.failReadBackFromWriteAtCall = 2; // the blanking, then the image's start
                        },
                        {"error 5 reading MMC card at block 10", "MMC ERROR"}, true},
        // The card goes while the image's start is written: half of it kept.
        LastStepFailure{"StartWriteFailsHalfWay", [](FakeVolumeScript& card) { card.failWriteAtCall = 1; },
                        {"error 28 writing to MMC card.", "MMC ERROR"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Card and file choice ----------------------------------------------------------

struct CardOpenFailure {
    const char* name;
    std::string drive;
    std::optional<bool> removable;
    ShownMessage report;
};
void PrintTo(const CardOpenFailure& row, std::ostream* out) { *out << row.name; }

class CardWriteOpenFailureTest : public CardWriteTest, public ::testing::WithParamInterface<CardOpenFailure> {};

TEST_P(CardWriteOpenFailureTest, IsReportedBeforeAnyDialogOrFile) {
    window.drive = GetParam().drive;
    backend.script.removable = GetParam().removable;
    window.dialogAnswer = imagePath; // would be confirmed if the dialog came up
    writeWholeFile(imagePath, imageFileWithHeader(ImageHeader::forBlockCount(1), patternBlocks(1)));

    run();

    EXPECT_EQ(window.messages, std::vector<ShownMessage>{GetParam().report});
    EXPECT_EQ(window.dialogsShown, 0);
    EXPECT_EQ(window.statusText, "");
    EXPECT_TRUE(window.barSteps.empty());
    EXPECT_TRUE(backend.record.written.empty());
    EXPECT_EQ(backend.record.opens, backend.record.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardWriteOpenFailureTest,
    ::testing::Values(
        CardOpenFailure{"NoSuchDrive", "F", true, {"MMC drive open error", "ERROR"}},
        CardOpenFailure{"EmptyDriveText", "", true, {"MMC drive open error", "ERROR"}},
        CardOpenFailure{"NoGeometry", "E", std::nullopt, {"IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR"}},
        CardOpenFailure{"FixedDisk", "E", false,
                        {"your system does not recognize a removable media at >E", "ERROR"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardWriteTest, WithoutAConfirmedFileTheDialogChoosesIt) {
    const auto blocks = patternBlocks(2);
    writeWholeFile(imagePath, imageFileWithHeader(ImageHeader::forBlockCount(2), blocks));
    window.dialogAnswer = imagePath;

    run();

    EXPECT_EQ(window.dialogsShown, 1);
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(backend.record.written, blocks);
}

TEST_F(CardWriteTest, ConfirmedFileIsWrittenAgainWithoutTheDialog) {
    const auto blocks = patternBlocks(2);
    useImage(blocks);
    window.dialogAnswer = dir.file("other.Kelpt"); // would be taken if the dialog came up

    run();
    run();

    EXPECT_EQ(window.dialogsShown, 0);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{kDone, kDone}));
    EXPECT_EQ(backend.record.written, (std::vector<Block>{blocks[0], blocks[1], blocks[0], blocks[1]}));
}

TEST_F(CardWriteTest, CancelledDialogWritesNothing) {
    window.dialogAnswer.reset();
    run();
    EXPECT_EQ(window.dialogsShown, 1);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"no image file selected", "ERROR"}}));
    EXPECT_TRUE(window.barSteps.empty());
    EXPECT_TRUE(backend.record.written.empty());
    expectVolumeClosed();
}

TEST_F(CardWriteTest, MissingImageFileDoesNotOpen) {
    window.confirmedPath = dir.file("gone.Kelpt");
    run();
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"image file does not open", "ERROR"}}));
    EXPECT_TRUE(window.barSteps.empty());
    EXPECT_TRUE(backend.record.written.empty());
    expectVolumeClosed();
}

// --- Counts at the limits -------------------------------------------------------------

// Counts whose b × 100 leaves 32 bits; the file is short, so the run also takes
// the path that jumps the block index to the count.
class CardWriteHugeCountTest : public CardWriteTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(CardWriteHugeCountTest, BarStaysWithinItsRangeAndTheRunEnds) {
    const std::int32_t count = GetParam();
    const auto blocks = patternBlocks(3);
    useImage(imageFileWithHeader(ImageHeader::forBlockCount(count), blocks));

    run();

    const std::string warning = "unexpected shortness of image file at block 3 , good luck";
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{warning, "surprised"}, kDone}));
    EXPECT_EQ(backend.record.written.size(), 4u);
    for (const auto& step : window.barSteps) {
        EXPECT_GE(step.position, 0);
        EXPECT_LE(step.position, 100);
    }
    EXPECT_EQ(window.barSteps.back().position, 100);
}

INSTANTIATE_TEST_SUITE_P(Counts, CardWriteHugeCountTest, ::testing::Values(21474837, kInt32Max - 1, kInt32Max));

struct BarPosition {
    std::int32_t block;
    std::int32_t count;
    int position;
};

TEST(CardWriteProgress, PositionIsTruncatedAndWithinRangeForAnyCount) {
    const std::vector<BarPosition> table{
        {0, 250, 0},           {100, 250, 40},        {200, 250, 80},         {250, 250, 100},
        {1, 3, 33},            {2, 3, 66},            {0, 0, 0},              {0, -1, 0},
        {21474837, 21474837, 100}, {kInt32Max / 2, kInt32Max, 49}, {kInt32Max, kInt32Max, 100},
        {kInt32Max - 1, kInt32Max, 99}};
    for (const BarPosition& row : table)
        EXPECT_EQ(card::progressPosition(row.block, row.count), row.position) << row.block << " of " << row.count;
}

} // namespace
