// An ordinary user dumps and writes cards through the desktop's disk service:
// the transfer program runs as an unprivileged user beside a private UDisks2
// stack whose polkit grants it exactly the test's loop cards (or nothing),
// and the cards' bytes are checked from outside.
#include "core/image/ImageHeader.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/TempDir.h"
#include "tests/support/UDisksDeviceTest.h"
#include "tests/support/UDisksStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;

const std::string kDone = "done | image\n";
const std::string kWritten = "done | Quillon\n";
const std::string kOpenError = "MMC drive open error | ERROR\n";
const std::string kMessagePrefix = "message: ";

// Folders the test user must reach: a sysfs tree, and the images.
void openToEveryone(const fs::path& dir, fs::perms perms) { fs::permissions(dir, perms, fs::perm_options::replace); }

class DesktopUserTest : public UDisksDeviceTest {
protected:
    void SetUp() override {
        UDisksDeviceTest::SetUp();
        openToEveryone(images.path(), fs::perms::all);
    }

    // The sysfs tree in which a card is drive E, readable by the test user.
    static void letEveryoneRead(const FakeSysfs& sysfs) {
        openToEveryone(sysfs.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    }

    // The message boxes that the transfer showed, one "TEXT | CAPTION" line
    // each; the bus library's own complaints on the side are no part of them.
    struct Transfer {
        std::string output;
        std::string log;
    };
    static Transfer transfer(const UDisksStack& stack, const std::string& verb, const FakeSysfs& sysfs,
                             const std::string& image, const std::string& drive = "E") {
        const CommandResult run = stack.runAsUser({CARDTEST_TRANSFER_AS_USER, verb, sysfs.root().string(), drive, image});
        Transfer result;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(kMessagePrefix)) result.output += line.substr(kMessagePrefix.size()) + "\n";
        }
        result.log = run.output + "\nexit status " + std::to_string(run.exitStatus) + "\nstack log:\n" + stack.log();
        return result;
    }

    // A small image written onto the card, as drive E, by the test user.
    Transfer writeSmallImage(const UDisksStack& stack, const LoopCard& card) const {
        const FakeSysfs sysfs = sysfsWithCardAsE(card);
        letEveryoneRead(sysfs);
        const std::string image = images.file("image.Kelpt");
        writeWholeFile(image, imageFileOf(std::vector<std::uint8_t>(64 * card::kBlockSize, 0xc3)));
        return transfer(stack, "write", sysfs, image);
    }

    TempDir images;
};

// A photo still open on a card's file system keeps it busy.
std::ofstream photoHeldOpen(const UDisksStack& stack, const std::string& mountPoint) {
    return std::ofstream(stack.pathInNamespace(mountPoint + "/photo.jpg"));
}

TEST_F(DesktopUserTest, GrantedUserDumpsOneCardAndWritesItOntoAnotherByteExact) {
    LoopCard source({.blocks = 3000});
    LoopCard target({.blocks = 3000, .randomContents = false});
    UDisksStack stack({source, target}, {.grantedDevices = {source.devicePath(), target.devicePath()}});
    // The user has no right to the devices of their own: only the service opens them.
    ASSERT_NE(stack.runAsUser({"dd", "if=" + source.devicePath(), "of=/dev/null", "count=1"}).exitStatus, 0);
    const FakeSysfs sourceSysfs = sysfsWithCardAsE(source);
    letEveryoneRead(sourceSysfs);
    const FakeSysfs targetSysfs = sysfsWithCardAsE(target);
    letEveryoneRead(targetSysfs);
    const std::string image = images.file("card.Kelpt");

    const Transfer dump = transfer(stack, "dump", sourceSysfs, image);
    ASSERT_EQ(dump.output, kDone) << dump.log;
    EXPECT_TRUE(readWholeFile(image) == imageFileOf(source.contents())) << "the image differs from the card";

    const Transfer write = transfer(stack, "write", targetSysfs, image);
    ASSERT_EQ(write.output, kWritten) << write.log;
    EXPECT_TRUE(readWholeFile(target.backingFile()) == source.contents()) << "the copy differs from the original";
}

TEST_F(DesktopUserTest, UserWithoutGrantIsRefusedAndTheCardStaysAsItWas) {
    LoopCard card({.blocks = 256});
    const std::vector<std::uint8_t> before = card.contents();
    UDisksStack stack({card}, {.grantedDevices = {}});
    const FakeSysfs sysfs = sysfsWithCardAsE(card);
    letEveryoneRead(sysfs);
    const std::string image = images.file("image.Kelpt");
    writeWholeFile(image, imageFileOf(std::vector<std::uint8_t>(256 * card::kBlockSize, 0x5a)));

    EXPECT_EQ(transfer(stack, "dump", sysfs, images.file("new.Kelpt")).output, kOpenError);
    EXPECT_FALSE(fs::exists(images.file("new.Kelpt")));
    EXPECT_EQ(transfer(stack, "write", sysfs, image).output, kOpenError);
    EXPECT_TRUE(card.contents() == before);
}

// The desktop mounts a card when it is inserted; the writer has the service
// unmount it first, and refuses a card whose file system is in use.
class MountedCardTest : public DesktopUserTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MountedCardTest, IsUnmountedThroughTheServiceAndWritten) {
    const bool partitioned = GetParam();
    LoopCard card({.blocks = 4096, .randomContents = false, .partitioned = partitioned});
    const std::string fileSystem = partitioned ? card.partitionPath() : card.devicePath();
    MountedFileSystem formatted(fileSystem, "ext4"); // made before the stack, so that it knows the file system
    ASSERT_EQ(std::system(("umount '" + formatted.mountPoint().string() + "'").c_str()), 0);
    UDisksStack stack({card}, {.grantedDevices = {card.devicePath(), fileSystem}});
    const std::string mountPoint = "/mnt/card";
    stack.mountFileSystem(fileSystem, mountPoint);
    const FakeSysfs sysfs = sysfsWithCardAsE(card);
    letEveryoneRead(sysfs);
    const std::vector<std::uint8_t> blocks(4096 * card::kBlockSize, 0xc3);
    const std::string image = images.file("image.Kelpt");
    writeWholeFile(image, imageFileOf(blocks));

    const Transfer write = transfer(stack, "write", sysfs, image);
    ASSERT_EQ(write.output, kWritten) << write.log;
    EXPECT_FALSE(stack.isMounted(mountPoint));
    EXPECT_TRUE(readWholeFile(card.backingFile()) == blocks);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MountedCardTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Partition" : "WholeCard"; });

TEST_F(DesktopUserTest, BusyMountedCardIsRefusedAndStaysMounted) {
    LoopCard card({.blocks = 4096, .randomContents = false});
    MountedFileSystem formatted(card.devicePath(), "ext4");
    ASSERT_EQ(std::system(("umount '" + formatted.mountPoint().string() + "'").c_str()), 0);
    const std::vector<std::uint8_t> before = card.contents();
    UDisksStack stack({card}, {.grantedDevices = {card.devicePath()}});
    const std::string mountPoint = "/mnt/card";
    stack.mountFileSystem(card.devicePath(), mountPoint);
    std::ofstream heldOpen = photoHeldOpen(stack, mountPoint);
    ASSERT_TRUE(heldOpen.is_open());

    const Transfer write = writeSmallImage(stack, card);
    EXPECT_EQ(write.output, kOpenError) << write.log;
    EXPECT_TRUE(stack.isMounted(mountPoint));
    const std::vector<std::uint8_t> after = card.contents();
    // The file system's own writes change the card; the image's first block
    // would have replaced the zeros that it leaves in front.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + card::kBlockSize, before.begin()));
}

// A card split in two, both file systems mounted, one of them busy: through
// the service the newest mount goes first, and one that is unmounted before
// the busy one is met stays unmounted; the write is refused either way and
// the card keeps its bytes.
struct TwoMountsCase {
    const char* name;
    int busy;            // the partition with a file held open
    bool newerUnmounted; // the second partition, mounted last
};
std::ostream& operator<<(std::ostream& out, const TwoMountsCase& c) { return out << c.name; }

class TwoMountsTest : public DesktopUserTest, public ::testing::WithParamInterface<TwoMountsCase> {};

TEST_P(TwoMountsTest, OneBusyRefusesTheWriteAndWhatWasUnmountedStaysSo) {
    const TwoMountsCase& c = GetParam();
    LoopCard card({.blocks = 8192, .randomContents = false, .partitioned = true, .partitions = 2});
    for (const int number : {1, 2}) {
        MountedFileSystem formatted(card.partitionPath(number), "ext4"); // before the stack, which learns of it once
        ASSERT_EQ(std::system(("umount '" + formatted.mountPoint().string() + "'").c_str()), 0);
    }
    const std::vector<std::uint8_t> before = card.contents();
    UDisksStack stack({card}, {.grantedDevices = {card.devicePath(), card.partitionPath(1), card.partitionPath(2)}});
    const std::string older = "/mnt/first";
    const std::string newer = "/mnt/second";
    stack.mountFileSystem(card.partitionPath(1), older);
    stack.mountFileSystem(card.partitionPath(2), newer);
    std::ofstream heldOpen = photoHeldOpen(stack, c.busy == 1 ? older : newer);
    ASSERT_TRUE(heldOpen.is_open());

    const Transfer write = writeSmallImage(stack, card);

    EXPECT_EQ(write.output, kOpenError) << write.log;
    EXPECT_TRUE(stack.isMounted(older));
    EXPECT_EQ(stack.isMounted(newer), !c.newerUnmounted);
    const std::vector<std::uint8_t> after = card.contents();
    // The partition table and what lies before the first partition: the
    // image would have replaced them first.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 2048 * card::kBlockSize, before.begin()));
}

INSTANTIATE_TEST_SUITE_P(Mounts, TwoMountsTest,
                         ::testing::Values(TwoMountsCase{"OlderBusy", 1, true}, TwoMountsCase{"NewerBusy", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The system's own disks are never a drive, whoever asks and whatever the
// service would grant: a fixed disk beside the card gets no letter, so it is
// neither listed nor reached by the letter it would have had.
TEST_F(DesktopUserTest, SystemDiskIsNeverOfferedNorReached) {
    LoopCard systemDisk({.blocks = 64});
    LoopCard card({.blocks = 64});
    const std::vector<std::uint8_t> systemBefore = systemDisk.contents();
    UDisksStack stack({systemDisk, card}, {.grantedDevices = {systemDisk.devicePath(), card.devicePath()}});
    FakeSysfs::Disk fixed;
    fixed.name = systemDisk.deviceName();
    fixed.listedRemovable = false;
    fixed.deviceRemovable = false;
    FakeSysfs::Disk removable;
    removable.name = card.deviceName();
    const FakeSysfs sysfs({fixed, removable});
    letEveryoneRead(sysfs);
    const std::string image = images.file("image.Kelpt");
    writeWholeFile(image, imageFileOf(std::vector<std::uint8_t>(64 * card::kBlockSize, 0x5a)));

    const CommandResult listing = stack.runAsUser({CARDTEST_TRANSFER_AS_USER, "describe", sysfs.root().string()});
    ASSERT_EQ(listing.exitStatus, 0) << listing.output;
    EXPECT_TRUE(listing.output.starts_with("E: " + card.deviceName() + ", ")) << listing.output;
    EXPECT_EQ(std::count(listing.output.begin(), listing.output.end(), '\n'), 1) << listing.output;

    const Transfer write = transfer(stack, "write", sysfs, image, "F");
    EXPECT_EQ(write.output, kOpenError) << write.log;
    EXPECT_TRUE(systemDisk.contents() == systemBefore) << "the system disk was written";
}

// The drop-down's line for a real card, its label from udev's record as the
// stack's udev would have written it.
TEST_F(DesktopUserTest, CardIsDescribedWithSizeAndLabel) {
    LoopCard card({.blocks = 4096, .randomContents = false});
    ASSERT_EQ(std::system(("mkfs.ext4 -q -L 'HOLIDAY 26' " + card.devicePath() + " >/dev/null 2>&1").c_str()), 0);
    UDisksStack stack({card}, {.grantedDevices = {}});
    const FakeSysfs sysfs = sysfsWithCardAsE(card);
    letEveryoneRead(sysfs);

    const CommandResult listing = stack.runAsUser({CARDTEST_TRANSFER_AS_USER, "describe", sysfs.root().string()});

    EXPECT_EQ(listing.output, "E: " + card.deviceName() + ", 2.1 MB, \"HOLIDAY 26\"\n") << stack.log();
}

} // namespace
