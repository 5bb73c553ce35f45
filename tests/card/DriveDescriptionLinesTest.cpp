// The lines behind the drive letters, free of any platform: what each line
// says of its disk, and which letters get a line.

#include "core/card/DiskDescription.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using card::DiskDescription;

TEST(DiskDescriptionLine, SaysWhatIsKnownInItsPlace) {
    struct Case {
        DiskDescription disk;
        std::string expected;
    };
    const std::vector<Case> table{
        // A card reader on Windows: disk number, size, make, the volume's label.
        {{"Disk 2", 15'931'539'456, false, "Generic", "STORAGE DEVICE", {"PHOTOS"}},
         "Disk 2, 15.9 GB, Generic STORAGE DEVICE, \"PHOTOS\""},
        {{"sdb", 15'931'539'456, false, "Generic ", " STORAGE DEVICE  ", {"BOOT", "MY PHOTOS"}},
         "sdb, 15.9 GB, Generic STORAGE DEVICE, \"BOOT\", \"MY PHOTOS\""},
        // An empty reader: no size, no label, its make all the same.
        {{"Disk 3", 0, false, "Generic-", "SD/MMC", {}}, "Disk 3, no medium, Generic- SD/MMC"},
        // A system that tells neither the disk's number nor its size.
        {{"", 0, true, "", "", {"CAMERA"}}, "size unknown, \"CAMERA\""},
        {{"", 1'764'352, false, "", "", {}}, "1.8 MB"},
        {{"sdc", 1'764'352, false, "", "Card", {"\xe5\x9b\xbe"}}, "sdc, 1.8 MB, Card, \"\xe5\x9b\xbe\""},
        // A card's product name (its own bytes) and a label that hold what a
        // terminal would obey: shown, not obeyed, in a terminal and a drop-down.
        {{"mmcblk0", 1'764'352, false, "", "SD\x1b[2K\xff", {"\xc2\x9b" "2J"}},
         "mmcblk0, 1.8 MB, SD\\x1b[2K\\xff, \"\\u009b2J\""},
    };
    for (const Case& c : table) EXPECT_EQ(card::formatDiskDescription(c.disk), c.expected) << c.expected;
}

std::vector<std::string> linesFor(const std::map<char, DiskDescription>& disks, std::vector<char>* asked = nullptr) {
    return card::describeDriveLetters([&](char letter) -> std::optional<DiskDescription> {
        if (asked) asked->push_back(letter);
        const auto found = disks.find(letter);
        if (found == disks.end()) return std::nullopt;
        return found->second;
    });
}

TEST(DriveLetterLines, OneForEachLetterFromEUpToTheLastDisk) {
    const DiskDescription card{"Disk 2", 2'000'000'000, false, "", "", {}};
    const DiskDescription empty{"Disk 3", 0, false, "", "", {}};

    EXPECT_EQ(linesFor({}), std::vector<std::string>{});
    EXPECT_EQ(linesFor({{'E', card}}), std::vector<std::string>{"Disk 2, 2.0 GB"});
    // Letters without a removable disk keep their place with an empty line.
    EXPECT_EQ(linesFor({{'G', card}, {'J', empty}}),
              (std::vector<std::string>{"", "", "Disk 2, 2.0 GB", "", "", "Disk 3, no medium"}));
    // Letters before E are not asked about, and Z is the last line.
    const std::vector<std::string> upToZ = linesFor({{'A', card}, {'C', card}, {'Z', empty}});
    ASSERT_EQ(upToZ.size(), 22u);
    EXPECT_EQ(upToZ.back(), "Disk 3, no medium");
    EXPECT_EQ(upToZ.front(), "");
}

TEST(DriveLetterLines, AsksAboutEachLetterOnceInOrder) {
    std::vector<char> asked;
    linesFor({{'F', {"Disk 1", 1000, false, "", "", {}}}}, &asked);
    std::vector<char> expected;
    for (char letter = 'E'; letter <= 'Z'; ++letter) expected.push_back(letter);
    EXPECT_EQ(asked, expected);
}

} // namespace
