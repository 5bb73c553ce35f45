#pragma once
// Which device is the card behind a drive letter. A letter names a volume,
// and cards as sold, or as formatted by cameras and by Windows, carry a
// partition table, their letter's volume starting at the partition (often
// 4 MiB in). The card is the whole disk the volume lies on, as on Linux,
// so that an image holds the partition table and everything outside the
// partition, and the same card gives the same image on either system.

#include "core/card/windows/WindowsSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace card {

struct CardLocation {
    std::string devicePath;                 // what is opened for the card's blocks
    std::optional<std::uint32_t> diskNumber; // the disk, when the letter's volume is on one
};

// "\\.\PhysicalDrive" + the disk number.
std::string physicalDrivePath(std::uint32_t diskNumber);

// The card, or why there is none (the letter's volume does not open, does
// not say where it lies, lies on several disks, or starts further in than
// the card's first byte), with the system's error number of the open or
// query that refused it: 0 when they answered.
struct LocatedCard {
    std::optional<CardLocation> card;
    long errorNumber = 0;
};
LocatedCard locateCard(WindowsSystem& system, const std::string& volumePath);

} // namespace card
