#pragma once
// The cards as the terminal program finds them: the card volume's backend of
// the platform with the desktop's disk service, and the disk that a DRIVE
// argument names, held from the moment it is named to the user to the open.
// One implementation per platform (linux/, windows/).

#include "core/card/VolumeBackend.h"
#include "core/report/TransferReport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cardterm {

// A disk as a command found it. Letters move when disks come and go (a stick
// plugged in while the question waits), so the open that follows goes by the
// system's own number for the disk, never by the letter again.
struct HeldDisk {
    std::string driveText; // the letter it had when found, for the reports
    std::string driveLine; // "E: sdb, 15.9 GB, ...", as the question names it
    std::optional<std::uint64_t> sizeBytes; // nothing: no medium, or not told
    std::string systemName; // sdb; on Windows the letter
    // The system's number for the disk: on Linux its device number, on
    // Windows its disk number; nothing where the system does not tell it.
    std::optional<std::uint64_t> number;
    // Which medium was in the disk's drive, as the system numbers them:
    // Windows' count of the drive's media changes, Linux's disk sequence
    // number (new with each medium); nothing where the system does not tell
    // it. Another card put into the same reader keeps the disk's number, not
    // this.
    std::optional<std::uint64_t> mediaChanges;
    // The path the system opens the disk by (/dev/sdb, \\.\E:); empty where none was found.
    std::string devicePath;
};

class TerminalDisks {
public:
    virtual ~TerminalDisks() = default;
    virtual card::VolumeBackend& backend() = 0;
    // The disk a DRIVE argument names now: a letter the disk it names in the
    // backend's listing (by the windows' drive field's rule), a device path
    // the disk it is, if a letter names that disk too. Nothing when it names
    // no card (a fixed disk, a partition, a letter without a disk).
    virtual std::optional<HeldDisk> holdDisk(std::string_view driveArgument) = 0;
    // After holdDisk() found no card: the open error, with why as far as the
    // platform can tell (a letter without a disk, a fixed disk, a file ...).
    virtual card::TransferReport whyNoCard(std::string_view /*driveArgument*/) {
        return card::reportOf(card::Report::DriveOpenError);
    }
    // Opens the held disk, or says why not (OtherDisk: another disk has taken its place).
    virtual card::OpenedDevice openHeldDisk(const HeldDisk& disk, card::AccessMode mode) = 0;
};

// On Linux, the environment variables CARDIMAGE_SYSFS_ROOT and
// CARDIMAGE_DEV_ROOT, for tests only, show the backend a sysfs tree and a
// device folder of the test's own.
std::unique_ptr<TerminalDisks> makeTerminalDisks();

// The backend that the transfers of one command open their card through: it
// opens the held disk alone, whatever drive text it is given.
class HeldDiskBackend : public card::VolumeBackend {
public:
    HeldDiskBackend(TerminalDisks& disks, HeldDisk disk) : disks_(disks), disk_(std::move(disk)) {}
    card::OpenedDevice openDevice(std::string_view, card::AccessMode mode) override {
        return disks_.openHeldDisk(disk_, mode);
    }

private:
    TerminalDisks& disks_;
    HeldDisk disk_;
};

} // namespace cardterm
