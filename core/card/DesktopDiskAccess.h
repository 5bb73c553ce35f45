#pragma once
// What the desktop offers for disks that the program has no right to open
// itself: on Linux, the disk service of the system bus, which asks the user
// for a password through the session's agent. The programs make it
// (core/desktop) and hand it to the backend, which shares it; a platform
// without such a service is given none.

#include "core/card/AccessMode.h"

#include <string>

namespace card {

class DesktopDiskAccess {
public:
    enum class Unmount { Done, Failed, Unavailable };

    // What became of a request to open a device.
    struct DeviceOpen {
        enum class Outcome {
            Opened,
            ServiceMissing,  // no service to ask: none on the bus, or the bus itself is not there
            Refused,         // the service answered no (not authorised, busy, no such device)
            PromptCancelled, // the user dismissed the password prompt
        };
        Outcome outcome = Outcome::ServiceMissing;
        int descriptor = -1;      // Opened: the device's open descriptor, which the caller then owns; -1 otherwise
        std::string serviceError; // Refused: the service's own words, where it gave some; empty otherwise
    };

    virtual ~DesktopDiskAccess() = default;
    // The device opened through the service, or why not. Writing opens
    // exclusively. Waits for the service's answer, and so for the user at
    // the password prompt; called from the thread that opens the card.
    virtual DeviceOpen openDevice(const std::string& devicePath, AccessMode mode) = 0;
    // Unmounts the file system on the device (a disk or one of its
    // partitions). Unavailable: the service could not be asked at all.
    virtual Unmount unmountFileSystem(const std::string& devicePath) = 0;
};

} // namespace card
