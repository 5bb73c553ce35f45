#include "CardLocation.h"

#include <algorithm>

namespace card {

std::string physicalDrivePath(std::uint32_t diskNumber) {
    return "\\\\.\\PhysicalDrive" + std::to_string(diskNumber);
}

std::optional<CardLocation> locateCard(WindowsSystem& system, const std::string& volumePath) {
    const std::unique_ptr<SystemVolume> volume = system.openVolume(volumePath, VolumeAccess::Query);
    if (!volume) return std::nullopt;
    const VolumeExtents answer = volume->diskExtents();
    if (answer.error == kErrorMoreData) return std::nullopt;
    // A system that names no disk for the volume (Wine answers every volume
    // so, and so may a driver of a reader that shows no disk) leaves the
    // volume itself as the card, which then holds all of it that can be
    // reached.
    if (answer.error != 0 || answer.extents.empty()) return CardLocation{volumePath, std::nullopt};
    const std::uint32_t disk = answer.extents.front().diskNumber;
    const bool oneDisk = std::all_of(answer.extents.begin(), answer.extents.end(),
                                     [disk](const DiskExtent& extent) { return extent.diskNumber == disk; });
    if (!oneDisk) return std::nullopt;
    return CardLocation{physicalDrivePath(disk), disk};
}

} // namespace card
