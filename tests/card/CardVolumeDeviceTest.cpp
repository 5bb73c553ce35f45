// The card volume on real loop devices, presented as disks through a sysfs
// tree and, where other names are needed, a /dev folder of the test's own.
#include "core/card/CardVolume.h"
#include "core/card/linux/DescriptorRequests.h"
#include "core/card/linux/LinuxVolumeBackend.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/LoopCard.h"
#include "tests/support/OwnedFd.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using namespace cardtest;
using card::AccessMode;
using card::BlockRead;
using card::CardVolume;
namespace fs = std::filesystem;

using Message = ShownMessage;

const Message kDriveOpenError{"MMC drive open error", "ERROR"};
const Message kGeometryFailed{"IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR"};
Message notRemovableAt(const std::string& driveText) {
    return {"your system does not recognize a removable media at >" + driveText, "ERROR"};
}

// Descriptors this process holds: a failed check must not leave one behind.
std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// A /dev of the test's own: each name a link to a real device, or a plain file.
class DevFolder {
public:
    void link(const std::string& name, const std::string& device) { fs::create_symlink(device, dir_.path() / name); }
    void addPlainFile(const std::string& name) { std::ofstream(dir_.path() / name) << std::string(4096, 'x'); }
    const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

FakeSysfs::Disk disk(const std::string& name, const std::string& device) {
    FakeSysfs::Disk disk;
    disk.name = name;
    disk.device = device;
    return disk;
}

std::vector<std::uint8_t> firstBlockOf(const LoopCard& card) {
    std::vector<std::uint8_t> bytes = readWholeFile(card.backingFile());
    bytes.resize(card::kBlockSize);
    return bytes;
}

std::vector<std::uint8_t> bytesOf(const card::Block& block) { return {block.begin(), block.end()}; }

class CardVolumeDeviceTest : public DeviceTest {
protected:
    // Opens and checks, and makes sure a failure left no descriptor open.
    std::optional<CardVolume> open(card::LinuxVolumeBackend& backend, const std::string& driveText, AccessMode mode) {
        const std::size_t before = openDescriptorCount();
        std::optional<CardVolume> volume = openAndShow(backend, driveText, mode, messages);
        if (!volume) {
            EXPECT_EQ(openDescriptorCount(), before) << "a failed open left a descriptor open";
        }
        return volume;
    }

    RecordingMessageSink messages;
};

TEST_F(CardVolumeDeviceTest, DriveLettersFollowKernelNameOrderOfRemovableDisks) {
    LoopCard first({.blocks = 5}), second({.blocks = 6}), third({.blocks = 7});
    DevFolder dev;
    dev.link("sdaa", first.devicePath());
    dev.link("sdb", second.devicePath());
    dev.link("sdc", third.devicePath());
    FakeSysfs::Disk fixedDisk = disk("sda", "/nonexistent");
    fixedDisk.listedRemovable = false;
    FakeSysfs sysfs({fixedDisk, disk("sdaa", first.devicePath()), disk("sdb", second.devicePath()),
                     disk("sdc", third.devicePath())});
    card::LinuxVolumeBackend backend(sysfs.roots(dev.path()));

    const std::vector<std::pair<std::string, const LoopCard*>> letters{{"E", &second}, {"F", &third}, {"G", &first}};
    for (const auto& [letter, card] : letters) {
        SCOPED_TRACE(letter);
        std::optional<CardVolume> volume = open(backend, letter, AccessMode::Read);
        ASSERT_TRUE(volume);
        card::Block block{};
        ASSERT_EQ(volume->readNextBlock(block).status, BlockRead::Status::Block);
        EXPECT_EQ(bytesOf(block), firstBlockOf(*card));
    }
    EXPECT_FALSE(open(backend, "H", AccessMode::Read));
    EXPECT_EQ(messages.shown, std::vector<Message>{kDriveOpenError});
}

TEST_F(CardVolumeDeviceTest, DriveTextsThatNameNoDiskFailTheOpen) {
    LoopCard card({.blocks = 8});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());

    for (const char* driveText : {"", "A", "B", "C", "D", "F", "Z", "EF", "E:", "/dev/loop0"}) {
        for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
            SCOPED_TRACE(std::string("drive text \"") + driveText + "\"");
            messages.shown.clear();
            EXPECT_FALSE(open(backend, driveText, mode));
            EXPECT_EQ(messages.shown, std::vector<Message>{kDriveOpenError});
        }
    }
}

TEST_F(CardVolumeDeviceTest, WriteProtectedCardOpensForReadingOnly) {
    LoopCard card({.blocks = 8, .readOnly = true});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());

    EXPECT_FALSE(open(backend, "E", AccessMode::Write));
    EXPECT_EQ(messages.shown, std::vector<Message>{kDriveOpenError});
    const card::CardVolume refused = card::CardVolume::open(backend, "E", AccessMode::Write);
    ASSERT_TRUE(refused.refusal());
    EXPECT_EQ(refused.refusal()->openFailure, card::OpenFailure::WriteProtected);

    messages.shown.clear();
    EXPECT_TRUE(open(backend, "E", AccessMode::Read));
    EXPECT_TRUE(messages.shown.empty());
}

// A desktop mounts a card's file system as soon as it is inserted; writing
// under it would leave the file system's cached view to be written back over
// the image later.
TEST_F(CardVolumeDeviceTest, ReadingAMountedCardLeavesItMounted) {
    LoopCard card({.blocks = 2048, .randomContents = false});
    MountedFileSystem mounted(card.devicePath(), "ext2");
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());

    EXPECT_TRUE(open(backend, "E", AccessMode::Read));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(mounted.isMounted());
}

// A card split in two, both file systems mounted, one of them busy: as root
// every mount is checked before any goes, so the write is refused with both
// still mounted, whichever of them is in use.
TEST_F(CardVolumeDeviceTest, BusyMountBesideAnotherRefusesTheWriteWithBothStillMounted) {
    for (const int busy : {1, 2}) {
        SCOPED_TRACE("partition " + std::to_string(busy) + " busy");
        LoopCard card({.blocks = 8192, .randomContents = false, .partitioned = true, .partitions = 2});
        MountedFileSystem first(card.partitionPath(1), "ext2");
        MountedFileSystem second(card.partitionPath(2), "ext2");
        std::ofstream heldOpen((busy == 1 ? first : second).mountPoint() / "photo.jpg");
        ASSERT_TRUE(heldOpen.is_open());
        FakeSysfs sysfs = sysfsWithCardAsE(card);
        card::LinuxVolumeBackend backend(sysfs.roots());

        EXPECT_FALSE(open(backend, "E", AccessMode::Write));
        EXPECT_EQ(messages.shown, std::vector<Message>{kDriveOpenError});
        EXPECT_TRUE(first.isMounted());
        EXPECT_TRUE(second.isMounted());
        messages.shown.clear();
    }
}

// A built-in eMMC chip is named like a memory card, and is often the system
// disk: its boot areas tell it apart, wherever its name was found.
TEST_F(CardVolumeDeviceTest, EmmcChipBehindTheDescriptorIsNotRemovable) {
    LoopCard card({.blocks = 8});
    DevFolder dev;
    dev.link("sdb", card.devicePath());
    FakeSysfs::Disk listed = disk("sdb", card.devicePath());
    listed.deviceDirName = "mmcblk0";
    listed.deviceRemovable = false;
    FakeSysfs sysfs({listed});
    fs::create_directories(sysfs.root() / "block" / "mmcblk0boot0");
    card::LinuxVolumeBackend backend(sysfs.roots(dev.path()));

    EXPECT_FALSE(open(backend, "E", AccessMode::Read));
    EXPECT_EQ(messages.shown, std::vector<Message>{notRemovableAt("E")});
}

// The disk service as the backend meets it while unmounting; in its unmount a
// hook can move the card's name to another disk, as a card swapped in the
// reader meanwhile would.
class UnmountingDesktop : public card::DesktopDiskAccess {
public:
    UnmountingDesktop(fs::path mountPoint, std::function<void()> duringUnmount)
        : mountPoint_(std::move(mountPoint)), duringUnmount_(std::move(duringUnmount)) {}
    DeviceOpen openDevice(const std::string&, AccessMode) override { return {}; }
    Unmount unmountFileSystem(const std::string&) override {
        ++unmounts;
        if (duringUnmount_) duringUnmount_();
        return ::umount2(mountPoint_.c_str(), 0) == 0 ? Unmount::Done : Unmount::Failed;
    }
    int unmounts = 0;

private:
    fs::path mountPoint_;
    std::function<void()> duringUnmount_;
};

// Opening a mounted card for writing: the device behind the name is checked
// to be removable before anything is unmounted, and the exclusive open must
// land on the device that was checked.
struct WriteOpenCase {
    const char* name;
    bool deviceRemovable;        // the flag of the disk behind the name's device number
    bool nameMovesDuringUnmount; // the name leads to another card once unmounted
    bool opens;
    std::vector<Message> shown;
    bool stillMounted;
    friend std::ostream& operator<<(std::ostream& out, const WriteOpenCase& c) { return out << c.name; }
};

class CardVolumeWriteOpenTest : public CardVolumeDeviceTest, public ::testing::WithParamInterface<WriteOpenCase> {};

TEST_P(CardVolumeWriteOpenTest, ChecksTheDeviceBeforeUnmountingAndOpensThatDevice) {
    const WriteOpenCase& c = GetParam();
    LoopCard card({.blocks = 2048, .randomContents = false});
    LoopCard otherCard({.blocks = 2048});
    const std::vector<std::uint8_t> otherBefore = readWholeFile(otherCard.backingFile());
    MountedFileSystem mounted(card.devicePath(), "ext2");
    DevFolder dev;
    dev.link("sdb", card.devicePath());
    dev.link("sdc", otherCard.devicePath());
    FakeSysfs::Disk lettered = disk("sdb", card.devicePath());
    lettered.deviceRemovable = c.deviceRemovable;
    FakeSysfs sysfs({lettered, disk("sdc", otherCard.devicePath())});
    auto desktop = std::make_shared<UnmountingDesktop>(mounted.mountPoint(), [&] {
        if (!c.nameMovesDuringUnmount) return;
        fs::remove(dev.path() / "sdb");
        dev.link("sdb", otherCard.devicePath());
    });
    card::LinuxVolumeBackend backend(sysfs.roots(dev.path()), desktop);

    std::optional<CardVolume> volume = open(backend, "E", AccessMode::Write);

    EXPECT_EQ(volume.has_value(), c.opens);
    EXPECT_EQ(messages.shown, c.shown);
    EXPECT_EQ(mounted.isMounted(), c.stillMounted);
    if (volume) volume->close();
    EXPECT_EQ(readWholeFile(otherCard.backingFile()), otherBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardVolumeWriteOpenTest,
    ::testing::Values(WriteOpenCase{"RemovableCardIsUnmountedAndOpened", true, false, true, {}, false},
                      WriteOpenCase{"FixedDiskBehindTheNameKeepsItsMounts", false, false, false,
                                    {notRemovableAt("E")}, true},
                      WriteOpenCase{"NameMovedToAnotherCardRefusesTheOpen", true, true, false, {kDriveOpenError},
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk held by its device number since the user was asked about it: the
// open follows the number, and a name that has come to lead to another disk
// since opens nothing, unmounts nothing and writes nothing.
TEST_F(CardVolumeDeviceTest, HeldDiskOpensOnlyWhileItsNameLeadsToIt) {
    LoopCard card({.blocks = 2048, .randomContents = false});
    LoopCard otherCard({.blocks = 2048});
    const auto numberOf = [](const LoopCard& loop) {
        struct stat info {};
        EXPECT_EQ(::stat(loop.devicePath().c_str(), &info), 0);
        return info.st_rdev;
    };
    for (const bool nameMoved : {false, true}) {
        for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
            SCOPED_TRACE(std::string(nameMoved ? "name moved" : "same disk") +
                         (mode == AccessMode::Read ? ", reading" : ", writing"));
            MountedFileSystem mounted(card.devicePath(), "ext2");
            MountedFileSystem otherMounted(otherCard.devicePath(), "ext2");
            // Read-only, so that the file system itself writes nothing more to
            // the card (a sync anywhere on the machine would update its superblock).
            ASSERT_EQ(::mount(nullptr, otherMounted.mountPoint().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
            const std::vector<std::uint8_t> otherBefore = otherCard.contents();
            DevFolder dev;
            dev.link("sdb", (nameMoved ? otherCard : card).devicePath());
            FakeSysfs sysfs({disk("sdb", (nameMoved ? otherCard : card).devicePath())});
            card::LinuxVolumeBackend backend(sysfs.roots(dev.path()));

            const card::OpenedDevice handle = backend.openHeldDisk("sdb", numberOf(card), mode);

            EXPECT_EQ(static_cast<bool>(handle), !nameMoved);
            if (nameMoved) {
                EXPECT_EQ(handle.failure(), card::OpenFailure::OtherDisk);
            }
            EXPECT_EQ(mounted.isMounted(), mode == AccessMode::Read || nameMoved);
            EXPECT_TRUE(otherMounted.isMounted());
            EXPECT_TRUE(otherCard.contents() == otherBefore);
        }
    }
}

TEST_F(CardVolumeDeviceTest, PlainFileInPlaceOfTheDeviceFailsTheGeometryQuery) {
    LoopCard card({.blocks = 8});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    DevFolder dev;
    dev.addPlainFile(card.deviceName());
    card::LinuxVolumeBackend backend(sysfs.roots(dev.path()));

    for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        messages.shown.clear();
        EXPECT_FALSE(open(backend, "E", mode));
        EXPECT_EQ(messages.shown, std::vector<Message>{kGeometryFailed});
    }
}

// The listing only chooses the name; whether the media is removable is asked
// of the disk behind the opened descriptor.
struct MediaCase {
    const char* name;
    std::string listedName;   // the name under block/ and in the /dev folder
    bool listedRemovable;
    std::string diskDirName;  // the disk behind dev/block/MAJ:MIN; empty: the listed name
    bool diskRemovable;
    bool asPartition;
    bool registered;          // dev/block knows the descriptor's device number
    std::string driveText;
    bool removable;
    friend std::ostream& operator<<(std::ostream& out, const MediaCase& c) { return out << c.name; }
};

class CardVolumeMediaTest : public CardVolumeDeviceTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(CardVolumeMediaTest, AsksTheDiskBehindTheDescriptor) {
    const MediaCase& c = GetParam();
    LoopCard card({.blocks = 8});
    DevFolder dev;
    dev.link(c.listedName, card.devicePath());
    FakeSysfs sysfs({{.name = c.listedName,
                      .listedRemovable = c.listedRemovable,
                      .deviceRemovable = c.diskRemovable,
                      .deviceDirName = c.diskDirName,
                      .asPartition = c.asPartition,
                      .device = c.registered ? card.devicePath() : "/nonexistent"}});
    card::LinuxVolumeBackend backend(sysfs.roots(dev.path()));

    const std::optional<CardVolume> volume = open(backend, c.driveText, AccessMode::Read);

    EXPECT_EQ(volume.has_value(), c.removable);
    EXPECT_EQ(messages.shown, c.removable ? std::vector<Message>{} : std::vector<Message>{notRemovableAt(c.driveText)});
}

INSTANTIATE_TEST_SUITE_P(
    Disks, CardVolumeMediaTest,
    ::testing::Values(
        MediaCase{"RemovableDisk", "sdb", true, "", true, false, true, "E", true},
        MediaCase{"NameNowOnAFixedDisk", "sdb", true, "sda", false, false, true, "E", false},
        MediaCase{"ReportKeepsTheTextAsTyped", "sdb", true, "sda", false, false, true, "e", false},
        MediaCase{"PartitionOfRemovableDisk", "sdb", true, "sdb", true, true, true, "E", true},
        MediaCase{"PartitionOfFixedDisk", "sdb", true, "sda", false, true, true, "E", false},
        MediaCase{"MemoryCardWithFlagZero", "mmcblk0", false, "mmcblk0", false, false, true, "E", true},
        MediaCase{"PartitionOfMemoryCard", "mmcblk0", false, "mmcblk0", false, true, true, "E", true},
        MediaCase{"BootAreaOfEmmcChip", "sdb", true, "mmcblk0boot0", false, false, true, "E", false},
        MediaCase{"DeviceUnknownToSysfs", "sdb", true, "", true, false, false, "E", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardVolumeDeviceTest, ReadsEveryBlockThenTheEndOfTheVolume) {
    LoopCard card({.blocks = 8});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    std::optional<CardVolume> volume = open(backend, "E", AccessMode::Read);
    ASSERT_TRUE(volume);

    std::vector<std::uint8_t> read;
    card::Block block{};
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(volume->readNextBlock(block).status, BlockRead::Status::Block) << "block " << i;
        read.insert(read.end(), block.begin(), block.end());
    }
    EXPECT_EQ(read, readWholeFile(card.backingFile()));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(volume->readNextBlock(block).status, BlockRead::Status::EndOfVolume);
}

TEST_F(CardVolumeDeviceTest, WritesUpToTheEndThenReportsNoSpace) {
    LoopCard card({.blocks = 8, .randomContents = false});
    FakeSysfs sysfs = sysfsWithCardAsE(card);
    card::LinuxVolumeBackend backend(sysfs.roots());
    std::optional<CardVolume> volume = open(backend, "E", AccessMode::Write);
    ASSERT_TRUE(volume);

    std::vector<std::uint8_t> written;
    for (std::uint8_t i = 0; i < 8; ++i) {
        card::Block block{};
        block.fill(static_cast<std::uint8_t>(0xA0 + i));
        ASSERT_TRUE(volume->writeNextBlock(block).ok) << "block " << int{i};
        written.insert(written.end(), block.begin(), block.end());
    }
    // Every block lies in the card's start, held back until it is written
    // last; then the card's own storage holds the blocks, not only a cache.
    EXPECT_EQ(volume->flushToCard(), 0);
    EXPECT_EQ(readWholeFile(card.backingFile()), std::vector<std::uint8_t>(written.size(), 0));
    EXPECT_EQ(volume->writeCardStart(), 0);
    EXPECT_EQ(readWholeFile(card.backingFile()), written);

    // A block beyond the card's end within its start fails when the start is written.
    EXPECT_TRUE(volume->writeNextBlock(card::Block{}).ok);
    EXPECT_EQ(volume->flushToCard(), 0);
    EXPECT_EQ(volume->writeCardStart(), ENOSPC);
    volume->close();
    EXPECT_EQ(card.contents(), written);
}

// The card's one descriptor is switched past the cache and back: a read back
// leaves it reading through the cache, as a dump reads, and a write's switch
// lasts as long as the requests that asked for it. A descriptor left past the
// cache would refuse the reads that are not whole sectors.
TEST_F(CardVolumeDeviceTest, TheDescriptorGoesPastTheCacheOnlyWhileAskedTo) {
    LoopCard card({.blocks = 16});
    const OwnedFd fd(::open(card.devicePath().c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    const auto pastTheCache = [&fd] { return (::fcntl(fd.get(), F_GETFL) & O_DIRECT) != 0; };
    struct alignas(card::kRequestAlignment) Page {
        std::array<std::uint8_t, 4096> bytes;
    };
    Page page{};
    {
        card::DescriptorRequests requests(fd.get());
        const card::RequestRead read = requests.readPastCacheAt(4096, page.bytes);
        EXPECT_EQ(read.result.status, BlockRead::Status::Block);
        EXPECT_EQ(read.bytes, page.bytes.size());
        EXPECT_FALSE(pastTheCache()) << "a read back left the descriptor past the cache";
        EXPECT_TRUE(requests.goPastTheCache());
        EXPECT_TRUE(pastTheCache());
    }
    EXPECT_FALSE(pastTheCache()) << "the write's switch outlived its requests";
    const std::vector<std::uint8_t> contents = card.contents();
    EXPECT_TRUE(std::equal(page.bytes.begin(), page.bytes.end(), contents.begin() + 4096));
}

} // namespace
