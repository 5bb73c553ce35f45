// The card write onto real block devices: loop devices that a sysfs tree of the
// test's own presents as removable cards.

#include "core/card/linux/KernelNameOrder.h"
#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/image/ImageHeader.h"
#include "core/transfer/CardDump.h"
#include "core/transfer/CardWrite.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace cardtest;

const ShownMessage kDone{"done", "Quillon"};

void writeImageFile(const std::string& path, const std::vector<card::Block>& blocks);

class CardWriteDeviceTest : public DeviceTest {
protected:
    // A card that does not open for writing is refused before the open
    // dialog, and nothing is written.
    void expectWriteRefusedBeforeAnyDialog(card::VolumeBackend& backend) {
        RecordingWriteWindow window;
        window.dialogAnswer = dir.file("card.Kelpt");
        writeImageFile(*window.dialogAnswer, patternBlocks(64, 5));

        card::runCardWrite(window.form, backend);

        EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"MMC drive open error", "ERROR"}}));
        EXPECT_EQ(window.dialogsShown, 0);
        EXPECT_TRUE(window.progressHistory.empty());
    }

    TempDir dir;
};

void writeImageFile(const std::string& path, const std::vector<card::Block>& blocks) {
    writeWholeFile(path, cardtest::imageFileOf(blocks));
}

TEST_F(CardWriteDeviceTest, WritesTheImageOverTheCardsFirstBlocks) {
    LoopCard card({.blocks = 3446});
    const std::vector<std::uint8_t> before = card.contents();
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    const auto blocks = patternBlocks(3000, 77);
    RecordingWriteWindow window;
    window.dialogAnswer = dir.file("card.Kelpt");
    writeImageFile(*window.dialogAnswer, blocks);
    // Another program holding the card open (as a desktop's disk watcher may)
    // keeps the writer's close from being the last one, which would write the
    // cache back by itself.
    std::ifstream watcher(card.devicePath(), std::ios::binary);
    ASSERT_TRUE(watcher.is_open());

    card::runCardWrite(window.form, backend);

    ASSERT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(window.statusText, "3000 block image");
    const std::vector<std::uint8_t> expected = cardtest::cardAfterWrite(before, blocks);
    // The file behind the loop device is the card itself: it holds the blocks
    // only once the system's cache has been flushed to it.
    EXPECT_TRUE(readWholeFile(card.backingFile()) == expected) << "blocks still cached when done was shown";
    EXPECT_TRUE(card.contents() == expected) << "the card differs from the image";
}

// A write window that pulls the card from its reader once the window says
// the read back starts: after the flush, before any block is read back.
class PullingWriteWindow : public RecordingWriteWindow {
public:
    std::function<void()> pullCard;

    void setStatusText(const std::string& text) override {
        RecordingWriteWindow::setStatusText(text);
        if (pullCard && text.ends_with(", verifying")) std::exchange(pullCard, nullptr)();
    }
};

// The pulled card reads as empty: that is a read error, not a card that ends
// early and so differs from the image. The read back begins with the first
// block beyond the card's start, which is written last.
TEST_F(CardWriteDeviceTest, CardPulledBeforeTheReadBackIsAReadError) {
    LoopCard card({.blocks = 3446});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    PullingWriteWindow window;
    window.dialogAnswer = dir.file("card.Kelpt");
    writeImageFile(*window.dialogAnswer, patternBlocks(3000, 77));
    window.pullCard = [&] { card.pullOut(); };

    card::runCardWrite(window.form, backend);

    ASSERT_FALSE(window.pullCard) << "the write ended before its read back";
    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"error 5 reading MMC card at block 2048", "MMC ERROR"}}));
}

TEST_F(CardWriteDeviceTest, WriteProtectedCardIsRefusedBeforeAnyFileIsOpened) {
    LoopCard card({.blocks = 64, .readOnly = true});
    const std::vector<std::uint8_t> before = card.contents();
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());

    expectWriteRefusedBeforeAnyDialog(backend);
    EXPECT_TRUE(card.contents() == before);
}

TEST_F(CardWriteDeviceTest, DumpedCardWrittenToAnotherCardGivesTheSameCard) {
    LoopCard original({.blocks = 3446});
    LoopCard copy({.blocks = 3446, .randomContents = false});
    FakeSysfs originalSysfs = sysfsWithCardAsE(original);
    FakeSysfs copySysfs = sysfsWithCardAsE(copy);
    card::LinuxVolumeBackend originalBackend(originalSysfs.roots());
    card::LinuxVolumeBackend copyBackend(copySysfs.roots());
    const std::string imagePath = dir.file("round trip.Kelpt");

    RecordingDumpWindow dumpWindow;
    dumpWindow.dialogAnswer = imagePath;
    card::runCardDump(dumpWindow.form, originalBackend);
    ASSERT_EQ(dumpWindow.messages, (std::vector<ShownMessage>{{"done", "image"}}));

    RecordingWriteWindow writeWindow;
    writeWindow.dialogAnswer = imagePath;
    card::runCardWrite(writeWindow.form, copyBackend);
    ASSERT_EQ(writeWindow.messages, std::vector<ShownMessage>{kDone});
    EXPECT_EQ(writeWindow.statusText, "3446 block image 128k Eprom");

    const std::vector<std::uint8_t> originalBytes = original.contents();
    ASSERT_EQ(originalBytes.size(), 3446u * card::kBlockSize);
    EXPECT_TRUE(copy.contents() == originalBytes) << "the copy differs from the original card";
}

// The desktop mounts a card when it is inserted; the writer unmounts what is
// mounted from the card, and only from that card, before it opens it.
// Cards come with a partition table and their file system in a partition;
// some are formatted as a whole.
class MountedCardWriteTest : public CardWriteDeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MountedCardWriteTest, IsUnmountedThenWrittenByteExact) {
    const bool partitioned = GetParam();
    LoopCard card({.blocks = 4096, .randomContents = false, .partitioned = partitioned});
    LoopCard otherCard({.blocks = 4096, .randomContents = false, .partitioned = partitioned});
    MountedFileSystem mounted(partitioned ? card.partitionPath() : card.devicePath(), "ext4");
    MountedFileSystem otherMounted(partitioned ? otherCard.partitionPath() : otherCard.devicePath(), "ext4");
    FakeSysfs::Disk cardAsE;
    cardAsE.name = card.deviceName();
    FakeSysfs::Disk otherAsF;
    otherAsF.name = otherCard.deviceName();
    FakeSysfs sysfs({cardAsE, otherAsF});
    card::LinuxVolumeBackend backend(sysfs.roots());
    const auto blocks = patternBlocks(4096, 31);
    RecordingWriteWindow window;
    window.drive = card::kernelNameLess(card.deviceName(), otherCard.deviceName()) ? "E" : "F";
    window.dialogAnswer = dir.file("card.Kelpt");
    writeImageFile(*window.dialogAnswer, blocks);

    card::runCardWrite(window.form, backend);

    ASSERT_EQ(window.messages, std::vector<ShownMessage>{kDone});
    EXPECT_FALSE(mounted.isMounted());
    EXPECT_TRUE(otherMounted.isMounted()) << "a card that the letter does not name was unmounted";
    EXPECT_TRUE(readWholeFile(card.backingFile()) == bytesOfBlocks(blocks));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MountedCardWriteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Partition" : "WholeCard"; });

TEST_F(CardWriteDeviceTest, BusyMountedCardIsRefusedUnchangedAndStaysMounted) {
    LoopCard card({.blocks = 4096, .randomContents = false});
    MountedFileSystem mounted(card.devicePath(), "ext4");
    std::ofstream heldOpen(mounted.mountPoint() / "photo.jpg");
    ASSERT_TRUE(heldOpen.is_open());
    const std::vector<std::uint8_t> before = card.contents();
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());

    expectWriteRefusedBeforeAnyDialog(backend);
    EXPECT_TRUE(mounted.isMounted());
    heldOpen.close();
    // The file system's own writes change the card; the image's first block
    // would have replaced the zeros that it leaves in front.
    const std::vector<std::uint8_t> after = card.contents();
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + card::kBlockSize, before.begin()));
}

// A write that cannot unmount everything unmounts nothing: a card mounted
// twice with one mount in use, or a card whose mount another file system
// covers (unmounting by path would take that one away), is refused, twice
// over, with every mount in place.
TEST_F(CardWriteDeviceTest, BusyOrCoveredMountsRefuseTheWriteWithEveryMountInPlace) {
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "covered by a tmpfs" : "mounted twice, one mount in use");
        LoopCard card({.blocks = 4096, .randomContents = false});
        MountedFileSystem first(card.devicePath(), "ext4");
        TempDir second;
        const std::string secondMount = covered ? "mount -t tmpfs cover '" + first.mountPoint().string() + "'"
                                                : "mount " + card.devicePath() + " '" + second.path().string() + "'";
        ASSERT_EQ(std::system(secondMount.c_str()), 0);
        const std::string top = covered ? first.mountPoint().string() : second.path().string();
        struct Unmount {
            std::string point;
            ~Unmount() { std::system(("umount '" + point + "' 2>/dev/null").c_str()); }
        } unmountTop{top};
        std::ofstream heldOpen;
        if (!covered) heldOpen.open(second.path() / "photo.jpg"); // the newer mount: the older one is asked first
        FakeSysfs sysfs = sysfsWithCardAsE(card);
        card::LinuxVolumeBackend backend(sysfs.roots());

        expectWriteRefusedBeforeAnyDialog(backend);
        expectWriteRefusedBeforeAnyDialog(backend);

        std::ifstream mounts("/proc/self/mounts");
        const std::string table{std::istreambuf_iterator<char>(mounts), std::istreambuf_iterator<char>()};
        EXPECT_NE(table.find(" " + top + " "), std::string::npos) << "the top mount was taken away";
        EXPECT_TRUE(first.isMounted());
        if (covered) {
            EXPECT_NE(table.find(card.devicePath() + " " + top + " ext4"), std::string::npos);
        }
    }
}

} // namespace
