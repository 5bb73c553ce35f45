// cardimage's drive lines from the backend's descriptions, which have gaps
// where a letter names no disk (Windows' letters that are no removable drive).

#include "terminal/DriveLines.h"

#include "core/card/VolumeBackend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct DescribedDrives : card::VolumeBackend {
    std::vector<std::string> descriptions;
    card::OpenedDevice openDevice(std::string_view, card::AccessMode) override {
        return card::OpenedDevice::failed(card::OpenFailure::NoSuchCard);
    }
    std::vector<std::string> describeDrives() override { return descriptions; }
};

TEST(DriveLines, LettersWithoutADiskHaveNoLineAndNameNoDisk) {
    DescribedDrives backend;
    backend.descriptions = {"", "Disk 2, 15.9 GB, \"PHOTOS\"", "", "Disk 3, no medium"};

    EXPECT_EQ(cardterm::driveLines(backend),
              (std::vector<std::string>{"F: Disk 2, 15.9 GB, \"PHOTOS\"", "H: Disk 3, no medium"}));
    EXPECT_EQ(cardterm::driveLineFor(backend, "f"), "F: Disk 2, 15.9 GB, \"PHOTOS\"");
    EXPECT_EQ(cardterm::driveLineFor(backend, "H"), "H: Disk 3, no medium");
    for (const std::string drive : {"E", "G", "I", "Z", "C", "", "FG"})
        EXPECT_EQ(cardterm::driveLineFor(backend, drive), std::nullopt) << drive;
}

} // namespace
