#include "terminal/windows/WindowsTerminalDisks.h"

#include "core/card/windows/WindowsDriveDescription.h"
#include "terminal/DriveLines.h"
#include "terminal/windows/ConsoleStop.h"

#include <cctype>
#include <memory>

namespace cardterm {
namespace {

// The drive text of a DRIVE argument: \\.\E:, E: and e name drive E, which
// the reports then name as the drop-down does.
std::string driveTextFor(std::string_view driveArgument) {
    std::string_view path = driveArgument;
    if (path.starts_with("\\\\.\\")) path.remove_prefix(4);
    if (path.size() == 2 && path[1] == ':') path.remove_suffix(1);
    if (path.size() == 1 && std::isalpha(static_cast<unsigned char>(path[0])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    return std::string(driveArgument);
}

// The letter of a drive text of one letter, whichever it is.
std::optional<char> letterOf(const std::string& driveText) {
    if (driveText.size() != 1 || !std::isalpha(static_cast<unsigned char>(driveText[0]))) return std::nullopt;
    return driveText[0];
}

} // namespace

WindowsTerminalDisks::WindowsTerminalDisks(std::unique_ptr<card::WindowsVolumeBackend> backend, DescribeDrive describe)
    : backend_(std::move(backend)), describe_(std::move(describe)) {}

// A letter stays with its volume while other disks come and go, but the
// volume behind it may be another disk's by the time of the open (a card
// reader unplugged and another device given the letter), and the disk may
// hold another card (swapped in the same reader): the disk number, the disk's
// size and its drive's media-change count are held as well.
std::optional<HeldDisk> WindowsTerminalDisks::holdDisk(std::string_view driveArgument) {
    const std::string driveText = driveTextFor(driveArgument);
    HeldDisk held{driveText, "", std::nullopt, driveText, std::nullopt, std::nullopt, ""};
    const std::optional<char> letter = letterOf(driveText);
    if (!letter) return held;
    held.devicePath = "\\\\.\\" + driveText + ":";
    if (const std::optional<card::DiskDescription> disk = describe_(*letter))
        held.driveLine = driveLine(*letter, card::formatDiskDescription(*disk));
    if (const std::optional<card::HeldCard> card = backend_->holdCard(driveText)) {
        held.sizeBytes = card->sizeBytes;
        held.number = card->diskNumber;
        held.mediaChanges = card->mediaChanges;
    }
    return held;
}

// A write's device stops between pieces on Ctrl+C, Ctrl+Break or a closed
// console, so that the write ends as it should; a read ends with the process.
card::OpenedDevice WindowsTerminalDisks::openHeldDisk(const HeldDisk& disk, card::AccessMode mode) {
    std::optional<std::uint32_t> diskNumber;
    if (disk.number) diskNumber = static_cast<std::uint32_t>(*disk.number);
    card::OpenedDevice opened =
        backend_->openHeldCard(disk.driveText, card::HeldCard{diskNumber, disk.sizeBytes, disk.mediaChanges}, mode);
    if (!opened || mode != card::AccessMode::Write) return opened;
    return stoppedByConsole(std::move(opened).take());
}

// Windows has no desktop disk service for the backend: a card is opened by an
// administrator directly.
std::unique_ptr<TerminalDisks> makeTerminalDisks() {
    return std::make_unique<WindowsTerminalDisks>(std::make_unique<card::WindowsVolumeBackend>(),
                                                  card::describeRemovableDrive);
}

} // namespace cardterm
