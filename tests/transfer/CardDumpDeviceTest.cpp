// The card dump where it needs root: real loop-device cards, and real full,
// read-only or locked-down file systems (small tmpfs mounts of the test's own).
#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/system/FileSystem.h"
#include "core/transfer/CardDump.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FaultyCard.h"
#include "tests/support/LoopCard.h"
#include "tests/support/NotRegularFiles.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"
#include "tests/transfer/FakeCardDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fcntl.h>
#include <linux/fs.h>
#include <ostream>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;
using Messages = std::vector<ShownMessage>;

using CardDumpDeviceTest = DeviceTest;

TEST_F(CardDumpDeviceTest, DumpsAWholeCardAsHeaderPlusBlocks) {
    LoopCard card({.blocks = 3446});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    TempDir dir;
    RecordingDumpWindow window;
    window.dialogAnswer = dir.file("card.Kelpt");

    card::runCardDump(window.form, backend);

    ASSERT_EQ(window.messages, (std::vector<ShownMessage>{{"done", "image"}}));
    const std::vector<std::uint8_t> expected = [&] {
        std::vector<std::uint8_t> bytes{0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00};
        const auto cardBytes = readWholeFile(card.backingFile());
        bytes.insert(bytes.end(), cardBytes.begin(), cardBytes.end());
        return bytes;
    }();
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.file("card.Kelpt_t")));
    EXPECT_EQ(window.statusText, "");
    EXPECT_EQ(window.statusHistory.at(3445), "3446 blocks read");
}

TEST_F(CardDumpDeviceTest, FixedDiskIsReportedBeforeAnyDialog) {
    LoopCard card({.blocks = 16});
    FakeSysfs::Disk disk;
    disk.name = card.deviceName();
    disk.deviceRemovable = false;
    FakeSysfs sysfs({disk});
    card::LinuxVolumeBackend backend(sysfs.roots());
    TempDir dir;
    RecordingDumpWindow window;
    window.dialogAnswer = dir.file("card.Kelpt");

    card::runCardDump(window.form, backend);

    EXPECT_EQ(window.messages, (Messages{{"your system does not recognize a removable media at >E", "ERROR"}}));
    EXPECT_EQ(window.dialogsShown, 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Sets the immutable flag: not even root may delete, rename or replace the file.
bool makeImmutable(const std::string& path) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return false;
    int flags = 0;
    if (::ioctl(file.fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags |= FS_IMMUTABLE_FL;
    return ::ioctl(file.fd, FS_IOC_SETFLAGS, &flags) == 0;
}

constexpr std::uint64_t kPage = 4096;

bool isBlockCountText(const std::string& text) { return text.ends_with(" blocks read"); }

using CardDumpOnSmallDiskTest = CardDumpDeviceTest;

TEST_F(CardDumpOnSmallDiskTest, DiskFullInPassOneIsAWriteError) {
    SmallDisk disk("size=16k");
    const std::size_t blocks = 2 * card::kStreamBufferSize / card::kBlockSize; // overflows the stream's buffer
    FakeCardDump dump(blocks);

    dump.run(disk.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"write error", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{0});
    EXPECT_EQ(dump.backend.record.closes, 1);
    EXPECT_TRUE(isCutShortCopyOf(readWholeFile(disk.file("card.Kelpt")), dump.rawBytes()));
    EXPECT_FALSE(fs::exists(disk.file("card.Kelpt_t")));
    EXPECT_TRUE(isBlockCountText(dump.window.statusText)) << dump.window.statusText;
    EXPECT_NE(dump.window.statusText, std::to_string(blocks) + " blocks read");
}

TEST_F(CardDumpOnSmallDiskTest, DiskFullWhenTheRawDumpIsClosedIsAWriteError) {
    SmallDisk disk("size=16k");
    writeWholeFile(disk.file("filler"), std::vector<std::uint8_t>(16 * 1024, 0));
    ASSERT_EQ(disk.freeBytes(), 0u);
    FakeCardDump dump(2); // fits the stream's buffer: the full disk shows only at the close

    dump.run(disk.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"write error", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(disk.file("card.Kelpt_t")));
    EXPECT_EQ(dump.window.statusText, "2 blocks read");
}

// A disk that fills up while the image is rebuilt: in the copy, or only when
// the image is closed. What stood under the image's name would begin with a
// header announcing every block; it must not stay there.
struct FullInPassTwo {
    const char* name;
    const char* mountOptions;
    std::size_t fillerBytes;
    std::size_t blocks;
};
void PrintTo(const FullInPassTwo& row, std::ostream* out) { *out << row.name; }

class CardDumpFullInPassTwoTest : public DeviceTest, public ::testing::WithParamInterface<FullInPassTwo> {};

TEST_P(CardDumpFullInPassTwoTest, LeavesNoImageAndKeepsTheRawDump) {
    const FullInPassTwo& row = GetParam();
    SmallDisk disk(row.mountOptions);
    if (row.fillerBytes > 0) writeWholeFile(disk.file("filler"), std::vector<std::uint8_t>(row.fillerBytes, 0));
    FakeCardDump dump(row.blocks);

    dump.run(disk.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"write error", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{1});
    EXPECT_EQ(readWholeFile(disk.file("card.Kelpt_t")), dump.rawBytes());
    EXPECT_FALSE(fs::exists(disk.file("card.Kelpt"))) << "a partial image stays under the image's name";
    EXPECT_EQ(dump.window.statusText, std::to_string(row.blocks) + " blocks read");
}

INSTANTIATE_TEST_SUITE_P(
    Disks, CardDumpFullInPassTwoTest,
    ::testing::Values(
        // The raw dump fits, the raw dump and the image together do not.
        FullInPassTwo{"InTheCopy", "size=64k", 0, 80},
        // One page left: raw dump and image each fit a page and the stream's buffer.
        FullInPassTwo{"WhenTheImageIsClosed", "size=16k", 12 * 1024, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that holds the raw dump but not the image beside it, filling while
// the card is still read, a MiB a request, and the image copied behind: the
// raw dump, this run's only copy of the card, is never the one cut short.
// Whichever file the disk refuses first, the dump ends as it does when the
// disk fills in the second pass.
TEST_F(CardDumpOnSmallDiskTest, DiskFullWhileTheCardIsReadKeepsTheWholeRawDump) {
    LoopCard card({.blocks = 16 * 2048});
    const std::vector<std::uint8_t> cardBytes = readWholeFile(card.backingFile());
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SmallDisk disk("size=24m"); // 16 MiB of raw dump fit, and half the image beside it
        RecordingDumpWindow window;
        window.dialogAnswer = disk.file("card.Kelpt");

        card::runCardDump(window.form, backend);

        EXPECT_EQ(window.messages, (Messages{{"write error", "ERROR"}}));
        EXPECT_TRUE(readWholeFile(disk.file("card.Kelpt_t")) == cardBytes) << "the raw dump is cut short";
        EXPECT_FALSE(fs::exists(disk.file("card.Kelpt"))) << "a partial image stays under the image's name";
        EXPECT_EQ(window.statusText, std::to_string(16 * 2048) + " blocks read");
    }
}

// A device node under either name: as root the dump could open it, but it
// writes into none, and renames or deletes none.
TEST_F(CardDumpOnSmallDiskTest, DeviceNodeUnderEitherNameIsLeftAlone) {
    struct Row {
        const char* nodeName;
        ShownMessage report;
        bool rawDumpUnderTheImageName;
    };
    for (const Row& row : {Row{"card.Kelpt", {"image file does not open", "ERROR"}, false},
                           Row{"card.Kelpt_t", {"rename failed", "ERROR"}, true}}) {
        SCOPED_TRACE(row.nodeName);
        SmallDisk disk("size=64k"); // a tmpfs of our own allows device nodes
        plantNullDevice(disk.file(row.nodeName));
        FakeCardDump dump(5);

        dump.run(disk.file("card.Kelpt"));

        EXPECT_EQ(dump.window.messages, Messages{row.report});
        EXPECT_EQ(fileTypeAt(disk.file(row.nodeName)), S_IFCHR);
        if (row.rawDumpUnderTheImageName) EXPECT_EQ(readWholeFile(disk.file("card.Kelpt")), dump.rawBytes());
        else EXPECT_EQ(fileTypeAt(disk.file("card.Kelpt_t")), 0u) << "the node was renamed";
    }
}

// A shared folder (sticky, writable by all) of another user, who planted a
// link under the image's name to a file of root's. The system lets root
// follow the link there (its owner owns the folder); the dump must not.
TEST_F(CardDumpDeviceTest, LinkOfAnotherUserInTheirSharedFolderIsNotFollowed) {
    const passwd* nobody = ::getpwnam("nobody");
    CARDTEST_DEVICE_PRECONDITION(nobody != nullptr, "no user nobody");
    TempDir shared;
    TempDir roots;
    const std::vector<std::uint8_t> precious{1, 2, 3};
    writeWholeFile(roots.file("precious"), precious);
    fs::permissions(roots.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(::chown(shared.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string image = shared.file("card.Kelpt");
    fs::create_symlink(roots.file("precious"), image);
    ASSERT_EQ(::lchown(image.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    FakeCardDump dump(5);

    dump.run(image);

    EXPECT_EQ(dump.window.messages, (Messages{{"image file does not open", "ERROR"}}));
    EXPECT_EQ(readWholeFile(roots.file("precious")), precious);
    EXPECT_EQ(fileTypeAt(image), S_IFLNK);
    EXPECT_EQ(fileTypeAt(shared.file("card.Kelpt_t")), 0u);
}

// Another user, in their own shared folder, swaps the image's name for a link
// to a file only root may read while the first pass runs, and then looks for
// that file's bytes in what the dump leaves behind. The system lets root
// follow the link there (its owner owns the folder).
class SwappingDumpWindow : public RecordingDumpWindow {
public:
    std::string swapAtStatus;
    std::function<void()> swap;

    void setStatusText(const std::string& text) override {
        RecordingDumpWindow::setStatusText(text);
        if (swap && text == swapAtStatus) std::exchange(swap, nullptr)();
    }
};

bool holdsBytes(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST_F(CardDumpDeviceTest, NameSwappedForALinkDuringTheFirstPassLeaksNothing) {
    const passwd* nobody = ::getpwnam("nobody");
    CARDTEST_DEVICE_PRECONDITION(nobody != nullptr, "no user nobody");
    TempDir shared;
    TempDir roots;
    // Larger than the card, so that the second pass finds all it wants in it.
    const std::vector<std::uint8_t> secret = randomBlocks(16);
    const std::vector<std::uint8_t> secretsFirstBlock(secret.begin(), secret.begin() + card::kBlockSize);
    writeWholeFile(roots.file("secret"), secret);
    fs::permissions(roots.file("secret"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(roots.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(::chown(shared.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string image = shared.file("card.Kelpt");
    FakeVolumeBackend backend;
    backend.script.blocks = patternBlocks(8);
    SwappingDumpWindow window;
    window.dialogAnswer = image;
    window.swapAtStatus = "3 blocks read";
    window.swap = [&] {
        fs::rename(image, shared.file("moved away"));
        fs::create_symlink(roots.file("secret"), image);
        ASSERT_EQ(::lchown(image.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    };

    card::runCardDump(window.form, backend);

    ASSERT_FALSE(window.swap) << "the first pass ended before the swap";
    if (window.messages == Messages{{"done", "image"}}) {
        EXPECT_EQ(fileTypeAt(image), S_IFREG);
        EXPECT_EQ(readWholeFile(image), imageFileOf(backend.script.blocks));
    } else {
        EXPECT_EQ(window.messages.size(), 1u);
    }
    for (const auto& entry : fs::directory_iterator(shared.path())) {
        // The other user's own link leads to root's file; what the dump left does not.
        if (fs::is_symlink(entry.symlink_status()) || !entry.is_regular_file()) continue;
        EXPECT_FALSE(holdsBytes(readWholeFile(entry.path()), secretsFirstBlock)) << entry.path() << " holds root's file";
    }
    EXPECT_EQ(readWholeFile(roots.file("secret")), secret);
}

// A card pulled from its reader while it is read: the kernel sets the disk's
// size to 0 and reads come back empty, even of blocks its cache read ahead.
// That is a read error at the block where the card went, not the card's end:
// no "done", and no image under the name whose header says it is whole. The
// card is read a MiB at a time: pulled while the first MiB's blocks are
// handed on, it went at the second MiB's first block, 2048; the blocks before
// it had all arrived.
TEST_F(CardDumpDeviceTest, CardPulledWhileReadIsAReadErrorAtTheBlockWhereItWent) {
    LoopCard card({.blocks = 3446});
    const std::vector<std::uint8_t> cardBytes = readWholeFile(card.backingFile());
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    TempDir dir;
    SwappingDumpWindow window;
    window.dialogAnswer = dir.file("card.Kelpt");
    window.swapAtStatus = "1000 blocks read";
    window.swap = [&] { card.pullOut(); };

    card::runCardDump(window.form, backend);

    ASSERT_FALSE(window.swap) << "the dump ended before the card was pulled";
    EXPECT_EQ(window.messages, (Messages{{"error 5 reading MMC card at block 2048", "MMC ERROR"}}));
    // The blocks read before, headerless, as every failed first pass leaves them.
    const std::vector<std::uint8_t> blocksBefore(cardBytes.begin(), cardBytes.begin() + 2048 * card::kBlockSize);
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), blocksBefore);
    EXPECT_FALSE(fs::exists(dir.file("card.Kelpt_t")));
}

// The copy behind the dump's second pass where the kernel cannot copy from
// file to file (across file systems), and where the target's disk is full.
TEST_F(CardDumpOnSmallDiskTest, ImageCopyFallsBackAcrossFileSystemsAndReportsAFullDisk) {
    TempDir here;
    const std::vector<std::uint8_t> bytes = randomBlocks(300);
    writeWholeFile(here.file("raw"), bytes);
    struct Row {
        const char* name;
        const char* mountOptions;
        card::CopyEnd end;
    };
    for (const Row& row : {Row{"AcrossFileSystems", "size=1m", card::CopyEnd::Complete},
                           Row{"FullDisk", "size=64k", card::CopyEnd::OutputFailed}}) {
        SCOPED_TRACE(row.name);
        SmallDisk disk(row.mountOptions);
        card::FileStream from = card::openStream(here.file("raw"), "rb");
        card::FileStream to = card::openStream(disk.file("image"), "wb");
        ASSERT_TRUE(from && to);

        const card::CopyEnd end = card::copyBytes(from.get(), to.get(), bytes.size());
        const bool closed = card::closeChecked(to);

        if (row.end == card::CopyEnd::Complete) {
            EXPECT_EQ(end, card::CopyEnd::Complete);
            EXPECT_TRUE(closed);
            EXPECT_EQ(readWholeFile(disk.file("image")), bytes);
        } else {
            EXPECT_FALSE(end == card::CopyEnd::Complete && closed) << "a full disk went unnoticed";
            EXPECT_NE(end, card::CopyEnd::InputEnded);
        }
    }
}

TEST_F(CardDumpOnSmallDiskTest, NoRoomForTheNewImageFileKeepsTheRawDump) {
    SmallDisk disk("size=1m,nr_inodes=8");
    for (int i = 0; disk.freeFiles() > 1; ++i) writeWholeFile(disk.file("filler" + std::to_string(i)), {});
    ASSERT_EQ(disk.freeFiles(), 1u); // taken by the raw dump; renaming it needs none
    FakeCardDump dump(5);

    dump.run(disk.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"image file tmp does not open", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{1});
    EXPECT_FALSE(fs::exists(disk.file("card.Kelpt")));
    EXPECT_EQ(readWholeFile(disk.file("card.Kelpt_t")), dump.rawBytes());
    EXPECT_EQ(dump.window.statusText, "5 blocks read");
}

TEST_F(CardDumpOnSmallDiskTest, ReadOnlyFolderLeavesAnEarlierImageAsItWas) {
    SmallDisk disk("size=64k");
    writeWholeFile(disk.file("card.Kelpt"), {1, 2, 3});
    disk.makeReadOnly();
    FakeCardDump dump(5);

    dump.run(disk.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"image file does not open", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{0});
    EXPECT_EQ(readWholeFile(disk.file("card.Kelpt")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists(disk.file("card.Kelpt_t")));
}

TEST_F(CardDumpOnSmallDiskTest, TemporaryFileThatCannotBeDeletedKeepsTheRawDump) {
    SmallDisk disk("size=64k");
    writeWholeFile(disk.file("card.Kelpt_t"), {7, 7, 7});
    CARDTEST_DEVICE_PRECONDITION(makeImmutable(disk.file("card.Kelpt_t")), "tmpfs here has no immutable files");
    FakeCardDump dump(5);

    dump.run(disk.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"rename failed", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{1});
    EXPECT_EQ(readWholeFile(disk.file("card.Kelpt")), dump.rawBytes());
    EXPECT_EQ(readWholeFile(disk.file("card.Kelpt_t")), (std::vector<std::uint8_t>{7, 7, 7}));
    EXPECT_EQ(dump.window.statusText, "5 blocks read");
}

} // namespace
