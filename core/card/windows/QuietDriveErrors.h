#pragma once
// The system's own message box for a drive without a disk ("There is no disk
// in the drive") kept off while a thread asks about drives: an empty reader is
// an answer there, not a fault.

#include <windows.h>

namespace card {

class QuietDriveErrors {
public:
    QuietDriveErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
    ~QuietDriveErrors() { ::SetThreadErrorMode(previous_, nullptr); }
    QuietDriveErrors(const QuietDriveErrors&) = delete;
    QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

private:
    DWORD previous_ = 0;
};

} // namespace card
