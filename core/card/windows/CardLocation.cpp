#include "core/card/windows/CardLocation.h"

#include <algorithm>

namespace card {

std::string physicalDrivePath(std::uint32_t diskNumber) {
    return "\\\\.\\PhysicalDrive" + std::to_string(diskNumber);
}

namespace {

// The answers of a system or driver that names no disk for any volume (Wine
// answers every volume so, and so may a reader's driver that shows no disk),
// as against a query that failed.
bool namesNoDisks(unsigned long error) { return error == kErrorInvalidFunction || error == kErrorNotSupported; }

// A volume that stands for the whole card: one that starts at the card's
// first byte, or one of a system that cannot tell where it starts. A volume
// further in would take a whole-card image shifted by its offset, and its own
// read back would call that done.
bool startsTheCard(SystemVolume& volume) {
    const std::optional<std::uint64_t> start = volume.partitionStart();
    return !start || *start == 0;
}

} // namespace

LocatedCard locateCard(WindowsSystem& system, const std::string& volumePath) {
    const Opened<SystemVolume> volume = system.openVolume(volumePath, VolumeAccess::Query);
    if (!volume) return {std::nullopt, volume.errorNumber()};
    const VolumeExtents answer = volume->diskExtents();
    if (answer.error != 0 || answer.extents.empty()) {
        if (!namesNoDisks(answer.error)) return {std::nullopt, static_cast<long>(answer.error)};
        if (!startsTheCard(*volume)) return {};
        return {CardLocation{volumePath, std::nullopt}};
    }
    const std::uint32_t disk = answer.extents.front().diskNumber;
    const bool oneDisk = std::all_of(answer.extents.begin(), answer.extents.end(),
                                     [disk](const DiskExtent& extent) { return extent.diskNumber == disk; });
    if (!oneDisk) return {};
    return {CardLocation{physicalDrivePath(disk), disk}};
}

} // namespace card
