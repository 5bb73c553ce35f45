#pragma once

namespace card {

// Why a card's device, or a file, did not open, as the platform's backend
// knows it. The windows show every one as the same open error; the terminal
// adds the reason.
enum class OpenFailure {
    NoSuchCard,       // the drive text names no removable disk now
    WriteProtected,   // the card is locked against writing
    OtherDisk,        // the name leads to another disk than the one held
    StillInUse,       // a file system or volume on the card could not be let go
    SystemRefused,    // the system's open failed; its error number says why
    DesktopRefused,   // the desktop's disk service refused; the report's subject: its own words, where it gave some
    DesktopServiceMissing,   // no desktop's disk service to ask (none on the bus, or no bus)
    PasswordPromptCancelled, // the disk service's password prompt was dismissed

    // Why a DRIVE argument of cardimage names no card before anything is
    // opened; the report's subject is the argument, its error number the
    // system's where it gave one.
    LetterNamesNoDisk, // a drive letter that no removable disk has now
    PathDoesNotOpen,   // a path the system cannot look at (it does not exist, say)
    RegularFile,       // a path to a file: the image and the drive named the other way round?
    Folder,            // a path to a folder
    NotADisk,          // a device that is no disk
    Partition,         // a partition of a disk; its count is not told, the card is the whole disk
    FixedDisk,         // a disk that is not removable

    // Why a file (an image, a raw image, a dump's image) is not opened; the
    // report's subject is its path. Where the system refused it, the report
    // carries no failure of these, only its error number.
    FileIsFolder,      // a folder under the file's name
    FileNotRegular,    // a device node, FIFO or socket under the name, or a link a write does not follow
};

} // namespace card
