// Which disks get drive letters, and in which order: pure functions over a
// sysfs tree of plain folders and files.
#include "core/card/linux/DiskUnmounter.h"
#include "core/card/linux/KernelNameOrder.h"
#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/card/linux/MountInfo.h"
#include "core/card/linux/SysfsDiskDescription.h"
#include "core/card/linux/SysfsDisks.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using cardtest::TempDir;
namespace fs = std::filesystem;

// One ordered pair of kernel device names, printed as 'before < after' in a failing test's name.
struct NameOrder {
    const char* before;
    const char* after;
    friend std::ostream& operator<<(std::ostream& out, const NameOrder& o) { return out << o.before << " < " << o.after; }
};

class KernelNameOrderTest : public ::testing::TestWithParam<NameOrder> {};

// Checks both directions, so the order is strict: the first name comes before the second and never
// the reverse.
TEST_P(KernelNameOrderTest, OrdersOneWayOnly) {
    const NameOrder& order = GetParam();
    EXPECT_TRUE(card::kernelNameLess(order.before, order.after));
    EXPECT_FALSE(card::kernelNameLess(order.after, order.before));
}

// Within a family, letter suffixes put shorter before longer and then go alphabetically, so sdz
// precedes sdaa; number suffixes go by value, so loop9 precedes loop10, and each number in an nvme
// name is compared by value.
INSTANTIATE_TEST_SUITE_P(NameTable, KernelNameOrderTest,
                         ::testing::Values(NameOrder{"sdb", "sdc"}, NameOrder{"sdc", "sdaa"}, NameOrder{"sdz", "sdaa"},
                                           NameOrder{"sdaa", "sdab"}, NameOrder{"sdaz", "sdba"},
                                           NameOrder{"loop2", "loop10"}, NameOrder{"loop9", "loop10"},
                                           NameOrder{"loop0", "loop1"}, NameOrder{"mmcblk2", "mmcblk10"},
                                           NameOrder{"nvme0n2", "nvme0n10"}, NameOrder{"nvme2n1", "nvme10n1"},
                                           // Across families: by family first, then by index.
                                           NameOrder{"sdb", "sr0"}, NameOrder{"sdaa", "sr0"},
                                           NameOrder{"mmcblk0", "sdb"}, NameOrder{"loop10", "sdb"},
                                           NameOrder{"hdaa", "sda"}, NameOrder{"vdb", "xvda"}));

// Irreflexive even for the empty name, as a strict ordering used for sorting must be.
TEST(KernelNameOrder, NoNameComesBeforeItself) {
    for (const char* name : {"sdb", "sdaa", "loop10", "mmcblk0", ""}) EXPECT_FALSE(card::kernelNameLess(name, name)) << name;
}

struct Entry {
    std::string name;
    std::optional<std::string> removableFlag; // nothing: the entry has no flag file
};

struct ListingCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
    friend std::ostream& operator<<(std::ostream& out, const ListingCase& c) { return out << c.name; }
};

// Lays out sysfs/block/<name> folders; a flag, when given, is written with a trailing newline, so
// an empty flag leaves a file holding just the newline.
void makeBlockEntries(const fs::path& sysfs, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const fs::path dir = sysfs / "block" / entry.name;
        fs::create_directories(dir);
        if (entry.removableFlag) std::ofstream(dir / "removable") << *entry.removableFlag << "\n";
    }
}

class RemovableDiskListingTest : public ::testing::TestWithParam<ListingCase> {};

// Lists only the disks that count as removable, sorted by the kernel name order rather than the
// order the folders were made in.
TEST_P(RemovableDiskListingTest, ListsRemovableDisksInDriveLetterOrder) {
    TempDir sysfs;
    makeBlockEntries(sysfs.path(), GetParam().entries);
    EXPECT_EQ(card::listRemovableDisks(sysfs.path()), GetParam().expected);
}

// A disk counts when its removable file reads exactly 1, so a missing flag, a 2 or an empty file
// leaves it out, and sr0 follows sdb because sd sorts before sr. A bare mmcblk has no number and
// is no card. mmcblk0 drops out for its boot areas, mmcblk2 for its rpmb area alone, and those
// areas never appear themselves.
INSTANTIATE_TEST_SUITE_P(
    Trees, RemovableDiskListingTest,
    ::testing::Values(
        ListingCase{"UsbDisks",
                    {{"sdaa", "1"}, {"sdc", "1"}, {"sda", "0"}, {"sdb", "1"}, {"sdd", "0"}},
                    {"sdb", "sdc", "sdaa"}},
        ListingCase{"LoopDevices", {{"loop10", "1"}, {"loop0", "0"}, {"loop2", "1"}}, {"loop2", "loop10"}},
        // A memory card disk is a card whatever its flag says (many built-in
        // readers report 0); the boot and replay-protected areas of an eMMC
        // chip are no cards.
        ListingCase{"MemoryCards",
                    {{"mmcblk1", "0"}, {"mmcblk0", "0"}, {"mmcblk10", "1"}, {"mmcblk", "0"}},
                    {"mmcblk0", "mmcblk1", "mmcblk10"}},
        // A built-in eMMC chip, often the system disk, is named like a card;
        // only such chips have boot and replay-protected areas.
        ListingCase{"EmmcChipIsNoCard",
                    {{"mmcblk0", "0"},
                     {"mmcblk0boot0", "0"},
                     {"mmcblk0boot1", "0"},
                     {"mmcblk0rpmb", "0"},
                     {"mmcblk1", "0"},
                     {"mmcblk2", "0"},
                     {"mmcblk2rpmb", "0"}},
                    {"mmcblk1"}},
        ListingCase{"CardReaderBesideOpticalDrive", {{"sr0", "1"}, {"sdb", "1"}, {"sda", "0"}}, {"sdb", "sr0"}},
        ListingCase{"FlagMissingOrNotOne", {{"sdb", std::nullopt}, {"sdc", "2"}, {"sdd", ""}, {"sde", "1"}}, {"sde"}},
        ListingCase{"NoDisksAtAll", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tree without a block folder gives an empty list, not a failure.
TEST(RemovableDiskListing, NoBlockFolderListsNothing) {
    TempDir sysfs;
    EXPECT_TRUE(card::listRemovableDisks(sysfs.path() / "missing").empty());
}

struct LetterCase {
    const char* driveText;
    std::optional<std::string> disk;
    friend std::ostream& operator<<(std::ostream& out, const LetterCase& c) { return out << '"' << c.driveText << '"'; }
};

class DriveLetterTest : public ::testing::TestWithParam<LetterCase> {};

// The three disks go to E, F and G in list order, so H and later letters have no disk. Only a
// single letter from E on maps to a disk; longer, padded or non-ASCII text gives nothing.
TEST_P(DriveLetterTest, NamesTheDiskOfThatPlace) {
    const std::vector<std::string> disks{"sdb", "sdc", "sdaa"};
    EXPECT_EQ(card::diskForDriveText(GetParam().driveText, disks), GetParam().disk);
}

INSTANTIATE_TEST_SUITE_P(
    LetterTable, DriveLetterTest,
    ::testing::Values(LetterCase{"E", "sdb"}, LetterCase{"F", "sdc"}, LetterCase{"G", "sdaa"},
                      LetterCase{"e", "sdb"}, // device names ignore case, as the platform's own do
                      LetterCase{"H", std::nullopt}, LetterCase{"Z", std::nullopt}, LetterCase{"A", std::nullopt},
                      LetterCase{"B", std::nullopt}, LetterCase{"C", std::nullopt}, LetterCase{"D", std::nullopt},
                      LetterCase{"", std::nullopt}, LetterCase{"EF", std::nullopt}, LetterCase{"E:", std::nullopt},
                      LetterCase{" E", std::nullopt}, LetterCase{"4", std::nullopt}, LetterCase{"[", std::nullopt},
                      LetterCase{"\xC3\x89", std::nullopt}));

// What the drop-down says of a disk, from a sysfs tree and udev's records.
struct DescriptionCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // path under the tree, contents
    std::string disk;
    std::string expected;
    friend std::ostream& operator<<(std::ostream& out, const DescriptionCase& c) { return out << c.name; }
};

class DiskDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DiskDescriptionTest, SaysNameSizeMakeAndLabels) {
    TempDir tree;
    for (const auto& [path, contents] : GetParam().files) {
        fs::create_directories((tree.path() / path).parent_path());
        std::ofstream(tree.path() / path) << contents;
    }
    // Each root is a folder of the temporary tree, so a file the case does not write is simply
    // absent, as with no udev records at all.
    const card::LinuxDeviceRoots roots{tree.path() / "sys", tree.path() / "dev", tree.path() / "udev"};
    EXPECT_EQ(card::formatDiskDescription(card::describeDisk(roots, GetParam().disk)), GetParam().expected);
}

// Sizes are counts of 512-byte sectors: 31116288 gives 15,931,539,456 bytes, shown as 15.9 GB, and
// 3446 gives 1,764,352 bytes, shown as 1.8 MB. Partitions are found by their partition file and
// listed by number whatever the file order. Their labels come from udev records named b plus the
// major:minor. Where both exist, the encoded label wins with \x20 read as a space, and an encoded
// newline shows as a question mark. Memory cards use device type and name in place of vendor and
// model.
INSTANTIATE_TEST_SUITE_P(
    Disks, DiskDescriptionTest,
    ::testing::Values(
        DescriptionCase{"UsbReaderWithPartitionedCard",
                        {{"sys/block/sdb/size", "31116288\n"},
                         {"sys/block/sdb/dev", "8:16\n"},
                         {"sys/block/sdb/device/vendor", "Generic \n"},
                         {"sys/block/sdb/device/model", "STORAGE DEVICE  \n"},
                         {"sys/block/sdb/sdb2/partition", "2\n"},
                         {"sys/block/sdb/sdb2/dev", "8:18\n"},
                         {"sys/block/sdb/sdb1/partition", "1\n"},
                         {"sys/block/sdb/sdb1/dev", "8:17\n"},
                         {"udev/b8:17", "I:123\nE:ID_FS_LABEL=BOOT\nE:ID_FS_TYPE=vfat\n"},
                         {"udev/b8:18", "I:123\nE:ID_FS_LABEL=MY_PHOTOS\nE:ID_FS_LABEL_ENC=MY\\x20PHOTOS\n"}},
                        "sdb",
                        "sdb, 15.9 GB, Generic STORAGE DEVICE, \"BOOT\", \"MY PHOTOS\""},
        DescriptionCase{"EmptyReaderSlot",
                        {{"sys/block/sdc/size", "0\n"},
                         {"sys/block/sdc/device/vendor", "Generic-\n"},
                         {"sys/block/sdc/device/model", "SD/MMC\n"}},
                        "sdc",
                        "sdc, no medium, Generic- SD/MMC"},
        DescriptionCase{"MemoryCardWithLabelOnTheWholeDisk",
                        {{"sys/block/mmcblk0/size", "124735488\n"},
                         {"sys/block/mmcblk0/dev", "179:0\n"},
                         {"sys/block/mmcblk0/device/type", "SD\n"},
                         {"sys/block/mmcblk0/device/name", "SL64G\n"},
                         {"udev/b179:0", "E:ID_FS_LABEL_ENC=CAM\\x0aERA\n"}},
                        "mmcblk0",
                        "mmcblk0, 63.9 GB, SD SL64G, \"CAM?ERA\""},
        DescriptionCase{"NoUdevRecordsNoMake", {{"sys/block/loop3/size", "3446\n"}}, "loop3", "loop3, 1.8 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

// Decimal units of 1000 with one decimal place: 999,950,000 bytes round up to 1.0 GB instead of
// 1000.0 MB, and below 1000 the byte count is shown whole.
TEST(DecimalSize, RoundsAsDiskToolsShowSizes) {
    const std::vector<std::pair<std::uint64_t, std::string>> table{
        {0, "0 bytes"},          {999, "999 bytes"},          {1000, "1.0 kB"},
        {1764352, "1.8 MB"},     {999'950'000, "1.0 GB"},     {15'931'539'456, "15.9 GB"},
        {2'000'398'934'016, "2.0 TB"}};
    for (const auto& [bytes, text] : table) EXPECT_EQ(card::formatDecimalSize(bytes), text) << bytes;
}

// Which mounts belong to the card: its own device and its partitions, by
// number through sysfs, never another disk's.
TEST(MountsOfDisk, AreTheDisksAndItsPartitionsInMountOrder) {
    TempDir sysfs;
    // Makes a device folder, marks a partition with a partition file, and links
    // sysfs/dev/block/<major:minor> to the folder, so each number resolves to sdb, sdb1, sdc or
    // sdc1.
    const auto device = [&](const std::string& number, const std::string& path, bool partition) {
        fs::create_directories(sysfs.path() / "devices" / path);
        if (partition) std::ofstream(sysfs.path() / "devices" / path / "partition") << "1\n";
        fs::create_directories(sysfs.path() / "dev" / "block");
        fs::create_directory_symlink(sysfs.path() / "devices" / path, sysfs.path() / "dev" / "block" / number);
    };
    device("8:16", "sdb", false);
    device("8:17", "sdb/sdb1", true);
    device("8:32", "sdc", false);
    device("8:33", "sdc/sdc1", true);
    // Mount point fields use octal escapes, \040 for a space and \134 for a backslash; the tmpfs
    // line mounts on sdb1's mount point, and the last line has no valid fields.
    std::istringstream mountInfo(
        "22 1 0:21 / /proc rw - proc proc rw\n"
        "30 1 8:17 / /media/user/MY\\040CARD rw,nosuid - vfat /dev/sdb1 rw\n"
        "31 1 8:33 / /media/user/OTHER rw - vfat /dev/sdc1 rw\n"
        "32 30 8:16 / /mnt/whole\\134disk rw - ext4 /dev/sdb rw\n"
        "33 30 0:50 / /media/user/MY\\040CARD rw - tmpfs cover rw\n" // mounted over sdb1
        "garbage line\n");

    // Only 8:16 and 8:17 lead into sdb, so sdc1's mount and the proc and tmpfs mounts drop out,
    // leaving sdb1 then sdb in mountinfo order.
    const auto mounts = card::mountsOfDisk(sysfs.path(), "sdb", card::parseMountInfo(mountInfo));

    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].deviceName, "sdb1");
    EXPECT_EQ(mounts[0].mountPoint, "/media/user/MY CARD");
    // Covered because mount 33 sits on the very same mount point.
    EXPECT_TRUE(mounts[0].covered);
    EXPECT_EQ(mounts[1].deviceName, "sdb");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/whole\\disk");
    EXPECT_FALSE(mounts[1].covered); // a mount inside it, not over it
}

} // namespace
