#pragma once
// The seam between the card volume and the operating system. One implementation
// per platform (linux/LinuxVolumeBackend.h, windows/WindowsVolumeBackend.h);
// nothing above this header knows which one is built.

#include "core/card/AccessMode.h"
#include "core/card/OpenedDevice.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace card {

class DesktopDiskAccess;

// Calls are not synchronised: the program's threads that open cards take
// turns (the several-card write opens its cards one after another).
class VolumeBackend {
public:
    virtual ~VolumeBackend() = default;
    // Opens the raw volume that the drive text names, or says why no such
    // volume can be opened with that access. The caller owns the device.
    virtual OpenedDevice openDevice(std::string_view driveText, AccessMode mode) = 0;

    // A line for each drive letter from E on, saying which disk the letter
    // names (name, size, make, labels), in letter order; an empty line for a
    // letter that names none (a system whose letters are its own, such as
    // Windows, has gaps); the list ends with the last letter that names one.
    // Worked out afresh on every call, from the same listing that openDevice()
    // uses. Empty where the platform has nothing to tell.
    virtual std::vector<std::string> describeDrives() { return {}; }
};

// The backend of the platform the programs were built for, looking at the
// system's own devices. `desktop` may be null (no disk service); the backend
// shares it.
std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> desktop = nullptr);

} // namespace card
