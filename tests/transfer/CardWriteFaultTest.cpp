// The card write where things really go wrong: an image file whose reads fail
// at a chosen block, an image larger than the card, a slow card that fails to
// take a block, a card that goes away in mid-write, the card's block size
// during and after the write, with and without the right to change it, and
// cards that take every write but do not hold it: counterfeit cards that wrap
// round or drop writes beyond their real size, and a card that cannot be read
// back.

#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/transfer/CardWrite.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/FaultyCard.h"
#include "tests/support/LoopCard.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace cardtest;
using Bytes = std::vector<std::uint8_t>;

const ShownMessage kDone{"done", "Quillon"};
constexpr std::uint64_t kHeaderBytes = 8; // an image's blocks lie behind its header

class CardWriteFaultTest : public DeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override { return faultyFilesUnavailable(); }
    TempDir dir;
};

// Notes where the bar stood when the first message came, and lets a test act
// at each bar update, in the middle of the write, and at each status text.
class WatchingWriteWindow : public RecordingWriteWindow {
public:
    std::function<void(int)> onProgress;
    std::function<void(const std::string&)> onStatus;
    std::optional<int> barAtFirstMessage;

    void setStatusText(const std::string& text) override {
        RecordingWriteWindow::setStatusText(text);
        if (onStatus) onStatus(text);
    }
    void setProgress(int position) override {
        RecordingWriteWindow::setProgress(position);
        if (onProgress) onProgress(position);
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        if (!barAtFirstMessage) barAtFirstMessage = progressHistory.empty() ? -1 : progressHistory.back();
        RecordingWriteWindow::showMessage(text, caption);
    }
};

Bytes firstBlocksOf(const Bytes& bytes, std::uint64_t blocks) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(blocks * card::kBlockSize)};
}

// The card as it should be after the first `blocks` blocks of `image` were
// written over `before`.
Bytes cardAfterWriting(const Bytes& before, const std::vector<card::Block>& image, std::uint64_t blocks) {
    const auto end = image.begin() + static_cast<std::ptrdiff_t>(blocks);
    return cardAfterWrite(before, std::vector<card::Block>(image.begin(), end));
}

// The card's first MiB: held back by the write, blank on the card once a
// block beyond it was written, and the image's only once all else is there.
constexpr std::uint64_t kCardStartBlocks = 2048;

// The card as it should be after a write that stopped before block
// `failedAt`: as it was while only the start was taken, else its start blank
// and the blocks beyond it up to the failure written.
Bytes cardAfterFailedWrite(const Bytes& before, const std::vector<card::Block>& image, std::uint64_t failedAt) {
    if (failedAt <= kCardStartBlocks) return before;
    Bytes card = before;
    std::fill_n(card.begin(), kCardStartBlocks * card::kBlockSize, std::uint8_t{0});
    for (std::uint64_t b = kCardStartBlocks; b < failedAt; ++b) {
        std::copy(image[b].begin(), image[b].end(), card.begin() + static_cast<std::ptrdiff_t>(b * card::kBlockSize));
    }
    return card;
}

int blockSizeOf(int fd) {
    int size = -1;
    return ::ioctl(fd, BLKBSZGET, &size) == 0 ? size : -1;
}

// Another program holding the card open, as a desktop's disk watcher may: the
// system sets a card's block size afresh only when nobody holds it.
class CardWatcher {
public:
    explicit CardWatcher(const std::string& device) : fd_(::open(device.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~CardWatcher() { close(); }
    CardWatcher(const CardWatcher&) = delete;
    CardWatcher& operator=(const CardWatcher&) = delete;
    int blockSize() const { return blockSizeOf(fd_); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

int blockSizeOf(const std::string& device) { return CardWatcher(device).blockSize(); }

// Takes CAP_SYS_ADMIN out of this process's effective capabilities for its
// lifetime, as for a user who was handed the card's descriptor by the
// desktop's disk service.
class WithoutSysAdmin {
public:
    WithoutSysAdmin() {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
        ok_ = ok_ && ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutSysAdmin() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutSysAdmin(const WithoutSysAdmin&) = delete;
    WithoutSysAdmin& operator=(const WithoutSysAdmin&) = delete;
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

class ImageReadErrorTest : public CardWriteFaultTest, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(ImageReadErrorTest, IsReportedAtItsBlockWithoutDoneAndTheCardStartStaysBlank) {
    const std::uint64_t badBlock = GetParam();
    LoopCard card({.blocks = 4096});
    const Bytes before = card.contents();
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    const auto blocks = patternBlocks(3000, 41);
    FaultyFile image({.contents = imageFileOf(blocks),
                      .failReads = BlockFault{.firstBlock = badBlock, .byteOffset = kHeaderBytes}});
    WatchingWriteWindow window;
    window.confirmedPath = image.path();

    card::runCardWrite(window.form, backend);

    const std::string expected = "error 5 reading image file at block " + std::to_string(badBlock);
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{expected, "ERROR"}}));
    EXPECT_FALSE(window.progressVisible);
    EXPECT_EQ(window.statusText, "3000 block image");
    EXPECT_TRUE(card.contents() == cardAfterFailedWrite(before, blocks, badBlock)) << "the card is not as expected";
}

// In the card's start, just beyond it, at the image's last block.
INSTANTIATE_TEST_SUITE_P(AtBlock, ImageReadErrorTest, ::testing::Values(0u, 700u, 2049u, 2999u));

struct SizeCase {
    const char* name;
    std::uint64_t cardBlocks;
    std::uint64_t imageBlocks;
    bool fits;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& sizes) { return out << sizes.name; }

class CardSizeTest : public CardWriteFaultTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CardSizeTest, ImageLargerThanTheCardIsRefusedBeforeAnyBlock) {
    const SizeCase& sizes = GetParam();
    LoopCard card({.blocks = sizes.cardBlocks});
    const Bytes before = card.contents();
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    const auto blocks = patternBlocks(sizes.imageBlocks, 9);
    RecordingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    writeWholeFile(window.confirmedPath, imageFileOf(blocks));

    card::runCardWrite(window.form, backend);

    EXPECT_EQ(window.statusText, std::to_string(sizes.imageBlocks) + " block image");
    if (sizes.fits) {
        EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
        EXPECT_TRUE(card.contents() == cardAfterWriting(before, blocks, sizes.imageBlocks));
    } else {
        EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"image larger than MMC card", "ERROR"}}));
        EXPECT_FALSE(window.progressEverShown);
        EXPECT_TRUE(card.contents() == before) << "the card was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CardSizeTest,
    ::testing::Values(SizeCase{"OneBlockLarger", 2048, 2049, false}, SizeCase{"ExactlyTheCard", 2048, 2048, true},
                      SizeCase{"OneBlockSmaller", 2048, 2047, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardWriteFaultTest, SlowCardFailingABlockIsReportedWhileTheBarIsFarFromItsEnd) {
    constexpr std::uint64_t kCardBlocks = 16384; // 8 MiB
    constexpr std::uint64_t kBadBlock = 2100;
    const auto blocks = patternBlocks(kCardBlocks, 5);
    FaultyCard card({.contents = randomBlocks(kCardBlocks),
                     .failWrites = BlockFault{.firstBlock = kBadBlock},
                     .writeDelay = std::chrono::microseconds(500)});
    card::LinuxVolumeBackend backend(card.roots());
    WatchingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    writeWholeFile(window.confirmedPath, imageFileOf(blocks));

    card::runCardWrite(window.form, backend);

    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"error 5 writing to MMC card.", "MMC ERROR"}}));
    // Within a few MiB of the failed block, which lies at 13 % of the card.
    EXPECT_LE(window.barAtFirstMessage.value_or(100), 40) << "reported only when the bar had run ahead";
    EXPECT_FALSE(window.progressVisible);
    // The failed block lies in the MiB after the card's start, which the
    // write blanked before it and never wrote.
    EXPECT_TRUE(firstBlocksOf(card.storedBytes(), kCardStartBlocks) == Bytes(kCardStartBlocks * card::kBlockSize, 0))
        << "the card's start is not blank after the failed write";
}

TEST_F(CardWriteFaultTest, CardThatGoesAwayInMidWriteIsAFailedWrite) {
    // Gone at a quarter, 2 MiB in: the write-back of the MiB it went away in
    // fails within two MiB, at half the card.
    constexpr std::uint64_t kCardBlocks = 16384;
    const auto blocks = patternBlocks(kCardBlocks, 6);
    FaultyCard card({.contents = randomBlocks(kCardBlocks)});
    CardWatcher watcher(card.devicePath());
    const int blockSizeBefore = watcher.blockSize();
    card::LinuxVolumeBackend backend(card.roots());
    WatchingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    writeWholeFile(window.confirmedPath, imageFileOf(blocks));
    window.onProgress = [&](int position) {
        if (position == 25) card.goAway();
    };

    card::runCardWrite(window.form, backend);

    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].caption, "MMC ERROR");
    EXPECT_TRUE(window.messages[0].text.starts_with("error ") &&
                window.messages[0].text.ends_with(" writing to MMC card."))
        << window.messages[0].text;
    EXPECT_LE(window.barAtFirstMessage.value_or(100), 60);
    EXPECT_FALSE(window.progressVisible);
    // Setting the block size back needs no I/O: it works on the dead card too.
    EXPECT_EQ(watcher.blockSize(), blockSizeBefore);
}

struct LyingCardCase {
    const char* name;
    std::optional<std::uint64_t> wrapAtBytes;
    std::optional<std::uint64_t> dropWritesFromByte;
    std::optional<BlockFault> failReads;
    std::string report;
};

std::ostream& operator<<(std::ostream& out, const LyingCardCase& card) { return out << card.name; }

class LyingCardTest : public CardWriteFaultTest, public ::testing::WithParamInterface<LyingCardCase> {};

// The card says it holds 8 MiB and takes all 10000 blocks of the image
// without a failed write; only reading it back shows what it really holds.
TEST_P(LyingCardTest, IsCaughtByReadingItBackAndNeverCalledDone) {
    constexpr std::uint64_t kReportedBlocks = 16384;
    const LyingCardCase& lie = GetParam();
    FaultyCard card({.contents = randomBlocks(kReportedBlocks),
                     .failReads = lie.failReads,
                     .wrapAtBytes = lie.wrapAtBytes,
                     .dropWritesFromByte = lie.dropWritesFromByte});
    card::LinuxVolumeBackend backend(card.roots());
    WatchingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    writeWholeFile(window.confirmedPath, imageFileOf(patternBlocks(10000, 8)));

    card::runCardWrite(window.form, backend);

    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{GetParam().report, "MMC ERROR"}}));
    EXPECT_EQ(window.statusText, "10000 block image");
    EXPECT_FALSE(window.progressVisible);
    // Its start was the image's by the read back: made blank again, so that
    // the card is not taken for a whole copy.
    EXPECT_TRUE(firstBlocksOf(card.storedBytes(), kCardStartBlocks) == Bytes(kCardStartBlocks * card::kBlockSize, 0))
        << "a card found wrong keeps a start that mounts";
}

INSTANTIATE_TEST_SUITE_P(
    Cards, LyingCardTest,
    ::testing::Values(
        // 2 MiB real: block 4096 on overwrites block 0 on; the card's start
        // is written last, over them, so the first block found wrong is the
        // first one overwritten after it.
        LyingCardCase{"WrapsRound", 4096 * 512, std::nullopt, std::nullopt, "card differs from image at block 2048"},
        // 9000 blocks real: the last 1000 land within the card's start, which
        // is blank while the rest is read back, and read back as written
        // there; only the start, no longer blank, shows it.
        LyingCardCase{"WrapsRoundIntoItsStart", 9000 * 512, std::nullopt, std::nullopt,
                      "card differs from image at block 0"},
        LyingCardCase{"DropsWritesBeyondItsRealSize", std::nullopt, 6000 * 512, std::nullopt,
                      "card differs from image at block 6000"},
        LyingCardCase{"CannotBeReadBack", std::nullopt, std::nullopt, BlockFault{.firstBlock = 7000},
                      "error 5 reading MMC card at block 7000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The card's start stays blank until every block beyond it is on the card
// and was read back: held at the read back's first request, the card holds
// the image beyond its start and its own start blank; let go, it ends whole.
TEST_F(CardWriteFaultTest, TheCardsStartIsWrittenOnlyAfterTheBlocksBeyondItWereReadBack) {
    constexpr std::uint64_t kImageBlocks = 6000;
    const std::uint64_t startBytes = kCardStartBlocks * card::kBlockSize;
    FaultyCard card({.contents = randomBlocks(8192), .hold = HeldRequest{HeldRequest::Kind::Read, startBytes}});
    card::LinuxVolumeBackend backend(card.roots());
    WatchingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    const Bytes image = bytesOfBlocks(patternBlocks(kImageBlocks, 21));
    writeWholeFile(window.confirmedPath, imageFileOf(image));

    std::thread writing([&] { card::runCardWrite(window.form, backend); });
    const bool held = card.waitUntilHeld();
    const Bytes atTheReadBack = card.storedBytes();
    card.release();
    writing.join();

    ASSERT_TRUE(held) << "the card was never read back";
    EXPECT_TRUE(firstBlocksOf(atTheReadBack, kCardStartBlocks) == Bytes(startBytes, 0))
        << "the card's start was written before the blocks beyond it were read back";
    EXPECT_TRUE(Bytes(atTheReadBack.begin() + startBytes, atTheReadBack.begin() + image.size()) ==
                Bytes(image.begin() + startBytes, image.end()))
        << "blocks beyond the start were not on the card when it was read back";
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_TRUE(firstBlocksOf(card.storedBytes(), kImageBlocks) == image);
}

// A card whose contents change behind the system's cache once the write is
// flushed, as a card that loses what its own cache acknowledged: reading the
// system's cache would find the image there and call the card done. A card
// with sectors larger than a block cannot be read past the cache in part
// sectors (the image's 8003 blocks end inside one) and is read through a
// cache emptied first.
class CacheBypassTest : public CardWriteFaultTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(CacheBypassTest, ReadBackSeesTheCardItselfNotTheSystemsCache) {
    constexpr std::uint64_t kLostBlock = 5000;
    LoopCard card({.blocks = 8192, .sectorSize = GetParam()});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    const auto blocks = patternBlocks(8003, 12);
    WatchingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    writeWholeFile(window.confirmedPath, imageFileOf(blocks));
    std::vector<std::string> statusTexts;
    window.onStatus = [&](const std::string& text) {
        statusTexts.push_back(text);
        if (!text.ends_with(", verifying")) return;
        const int backing = ::open(card.backingFile().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(backing, 0);
        const card::Block lost{};
        EXPECT_EQ(::pwrite(backing, lost.data(), lost.size(), kLostBlock * card::kBlockSize), 512);
        ::close(backing);
    };

    card::runCardWrite(window.form, backend);

    EXPECT_EQ(window.messages,
              (std::vector<ShownMessage>{{"card differs from image at block 5000", "MMC ERROR"}}));
    EXPECT_EQ(statusTexts,
              (std::vector<std::string>{"8003 block image", "8003 block image, verifying", "8003 block image"}));
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, CacheBypassTest, ::testing::Values(512u, 4096u),
                         [](const auto& info) { return "Sectors" + std::to_string(info.param); });

// The block that came up short is on the card as the part the file had, then
// zeros, and reads back as such; the blocks behind it keep what they held.
TEST_F(CardWriteFaultTest, ShortImagesLastBlockIsOnTheCardFilledWithZeros) {
    LoopCard card({.blocks = 4096});
    const Bytes before = card.contents();
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    const auto blocks = patternBlocks(3000, 14);
    Bytes image = imageFileOf(blocks);
    image.resize(kHeaderBytes + 2999 * card::kBlockSize + 100);
    WatchingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    writeWholeFile(window.confirmedPath, image);

    card::runCardWrite(window.form, backend);

    EXPECT_EQ(window.messages,
              (std::vector<ShownMessage>{{"unexpected shortness of image file at block 2999 , good luck", "surprised"},
                                         kDone}));
    std::vector<card::Block> expectedBlocks(blocks.begin(), blocks.begin() + 2999);
    card::Block cut{};
    std::copy_n(blocks[2999].begin(), 100, cut.begin());
    expectedBlocks.push_back(cut);
    EXPECT_TRUE(card.contents() == cardAfterWriting(before, expectedBlocks, 3000)) << "the card is not as expected";
}

enum class SysAdmin { Kept, NeverHad, LostInMidWrite };

struct BlockSizeCase {
    const char* name;
    SysAdmin rights;
};

std::ostream& operator<<(std::ostream& out, const BlockSizeCase& rights) { return out << rights.name; }

class CardBlockSizeTest : public CardWriteFaultTest, public ::testing::WithParamInterface<BlockSizeCase> {};

// The card is written past the system's cache, in whole requests of its own
// sectors: its block size, which a write through the cache would have had to
// set to a block, is left as it is throughout, whatever the program's rights,
// and the card gets the image.
TEST_P(CardBlockSizeTest, IsLeftAloneAndTheCardGetsTheImage) {
    const SysAdmin rights = GetParam().rights;
    LoopCard card({.blocks = 8192});
    const Bytes before = card.contents();
    CardWatcher watcher(card.devicePath());
    const int blockSizeBefore = watcher.blockSize();
    CARDTEST_DEVICE_PRECONDITION(blockSizeBefore != static_cast<int>(card::kBlockSize),
                                 "the card's block size is already 512");
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    const auto blocks = patternBlocks(8000, 3);
    WatchingWriteWindow window;
    window.confirmedPath = dir.file("card.Kelpt");
    writeWholeFile(window.confirmedPath, imageFileOf(blocks));
    std::optional<WithoutSysAdmin> withoutSysAdmin;
    if (rights == SysAdmin::NeverHad) withoutSysAdmin.emplace();
    std::vector<int> blockSizesDuringWrite;
    window.onProgress = [&](int position) {
        // The card's first MiB, a quarter of it, is held back and written
        // last: the card is written in order from the block after it on.
        if (position <= 25) return;
        blockSizesDuringWrite.push_back(watcher.blockSize());
        if (rights == SysAdmin::LostInMidWrite && !withoutSysAdmin) withoutSysAdmin.emplace();
    };

    card::runCardWrite(window.form, backend);
    const bool rightsWereDropped = withoutSysAdmin && withoutSysAdmin->ok();
    withoutSysAdmin.reset();

    ASSERT_TRUE(rightsWereDropped || rights == SysAdmin::Kept);
    EXPECT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    ASSERT_FALSE(blockSizesDuringWrite.empty());
    EXPECT_EQ(blockSizesDuringWrite, std::vector<int>(blockSizesDuringWrite.size(), blockSizeBefore));
    EXPECT_EQ(watcher.blockSize(), blockSizeBefore);
    watcher.close();
    EXPECT_EQ(blockSizeOf(card.devicePath()), blockSizeBefore);
    EXPECT_TRUE(readWholeFile(card.backingFile()) == cardAfterWriting(before, blocks, 8000));
}

INSTANTIATE_TEST_SUITE_P(Rights, CardBlockSizeTest,
                         ::testing::Values(BlockSizeCase{"WithSysAdmin", SysAdmin::Kept},
                                           BlockSizeCase{"WithoutSysAdmin", SysAdmin::NeverHad},
                                           BlockSizeCase{"SysAdminLostInMidWrite", SysAdmin::LostInMidWrite}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
