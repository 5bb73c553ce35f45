#pragma once

namespace card {

// Why a card's device did not open, as the platform's backend knows it. The
// windows show every one as the same open error; the terminal adds the reason.
enum class OpenFailure {
    NoSuchCard,       // the drive text names no removable disk now
    WriteProtected,   // the card is locked against writing
    OtherDisk,        // the name leads to another disk than the one held
    StillInUse,       // a file system or volume on the card could not be let go
    SystemRefused,    // the system's open failed; its error number says why
    DesktopRefused,   // the desktop's disk service refused, or the password prompt was cancelled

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
};

} // namespace card
