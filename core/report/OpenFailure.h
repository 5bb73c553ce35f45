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
};

} // namespace card
