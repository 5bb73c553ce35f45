// Which disks get drive letters, and in which order: pure functions over a
// sysfs tree of plain folders and files.
#include "LinuxVolumeBackend.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using cardtest::TempDir;
namespace fs = std::filesystem;

// One case: `before` must sort ahead of `after`; operator<< lets googletest show a failing pair as
// text.
struct NameOrder {
    const char* before;
    const char* after;
    friend std::ostream& operator<<(std::ostream& out, const NameOrder& o) { return out << o.before << " < " << o.after; }
};

class KernelNameOrderTest : public ::testing::TestWithParam<NameOrder> {};

// Checking both directions shows the order is strict for the pair, not merely that the two names
// differ.
TEST_P(KernelNameOrderTest, OrdersOneWayOnly) {
    const NameOrder& order = GetParam();
    EXPECT_TRUE(card::kernelNameLess(order.before, order.after));
    EXPECT_FALSE(card::kernelNameLess(order.after, order.before));
}

// Indexes compare as numbers, so loop2 precedes loop10; letter suffixes compare shorter first, so
// sdz precedes sdaa, and suffixes of the same length compare alphabetically.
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

// A name never precedes itself, not even the empty one, which a sort needs from a strict ordering.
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

// Makes sysfs/block/<name> for each entry and, when a flag is given, a removable file holding it
// plus a newline, so the listing has to read a flag that carries a trailing newline.
void makeBlockEntries(const fs::path& sysfs, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const fs::path dir = sysfs / "block" / entry.name;
        fs::create_directories(dir);
        if (entry.removableFlag) std::ofstream(dir / "removable") << *entry.removableFlag << "\n";
    }
}

class RemovableDiskListingTest : public ::testing::TestWithParam<ListingCase> {};

// Each case builds a fresh tree under its own temporary folder, so cases cannot see each other's
// entries.
TEST_P(RemovableDiskListingTest, ListsRemovableDisksInDriveLetterOrder) {
    TempDir sysfs;
    makeBlockEntries(sysfs.path(), GetParam().entries);
    EXPECT_EQ(card::listRemovableDisks(sysfs.path()), GetParam().expected);
}

// Only disks flagged 1 are listed, in kernelNameLess order whatever order the folders were made
// in; a memory card disk counts whatever its flag, but a bare mmcblk without a number does not,
// and in EmmcChipIsNoCard the disks with boot or rpmb entries beside them, mmcblk0 and mmcblk2,
// are left out, leaving mmcblk1; a missing, empty or 2 flag leaves a disk out, and no entries give
// an empty list.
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

// A sysfs root without a block folder gives an empty list rather than throwing.
TEST(RemovableDiskListing, NoBlockFolderListsNothing) {
    TempDir sysfs;
    EXPECT_TRUE(card::listRemovableDisks(sysfs.path() / "missing").empty());
}

// driveText is the text given as a drive; disk is the expected disk name, or nothing when the text
// names no disk.
struct LetterCase {
    const char* driveText;
    std::optional<std::string> disk;
    friend std::ostream& operator<<(std::ostream& out, const LetterCase& c) { return out << '"' << c.driveText << '"'; }
};

class DriveLetterTest : public ::testing::TestWithParam<LetterCase> {};

// With three disks listed, E names the first, F the second and G the third, so letters are counted
// from E in list order.
TEST_P(DriveLetterTest, NamesTheDiskOfThatPlace) {
    const std::vector<std::string> disks{"sdb", "sdc", "sdaa"};
    EXPECT_EQ(card::diskForDriveText(GetParam().driveText, disks), GetParam().disk);
}

// Lowercase works like uppercase; letters before E, letters past the last disk, and anything that
// is not exactly one letter, such as empty text, two letters, a colon, a leading space, a digit, a
// bracket or a two-byte non-ASCII string, name no disk.
INSTANTIATE_TEST_SUITE_P(
    LetterTable, DriveLetterTest,
    ::testing::Values(LetterCase{"E", "sdb"}, LetterCase{"F", "sdc"}, LetterCase{"G", "sdaa"},
                      LetterCase{"e", "sdb"}, // device names ignore case, as the platform's own do
                      LetterCase{"H", std::nullopt}, LetterCase{"Z", std::nullopt}, LetterCase{"A", std::nullopt},
                      LetterCase{"B", std::nullopt}, LetterCase{"C", std::nullopt}, LetterCase{"D", std::nullopt},
                      LetterCase{"", std::nullopt}, LetterCase{"EF", std::nullopt}, LetterCase{"E:", std::nullopt},
                      LetterCase{" E", std::nullopt}, LetterCase{"4", std::nullopt}, LetterCase{"[", std::nullopt},
                      LetterCase{"\xC3\x89", std::nullopt}));

} // namespace
