#pragma once
// The cards as the terminal program finds them: the card volume's backend of
// the platform with the desktop's disk service, and the drive text that a
// DRIVE argument stands for. One implementation per platform (linux/,
// windows/).

#include "VolumeBackend.h"

#include <memory>
#include <string>
#include <string_view>

namespace cardterm {

class TerminalDisks {
public:
    virtual ~TerminalDisks() = default;
    virtual card::VolumeBackend& backend() = 0;
    // The drive text for a DRIVE argument: a letter stays as it is (the
    // transfer judges it as the window's drive field); a device path becomes
    // the letter that names it in the backend's listing, or stays a path,
    // which names no card, when no letter names it.
    virtual std::string driveTextFor(std::string_view driveArgument) = 0;
};

// On Linux, the environment variables CARDIMAGE_SYSFS_ROOT and
// CARDIMAGE_DEV_ROOT, for tests only, show the backend a sysfs tree and a
// device folder of the test's own.
std::unique_ptr<TerminalDisks> makeTerminalDisks();

} // namespace cardterm
