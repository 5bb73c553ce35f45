#pragma once
// UDisks2 on the system bus: Block.OpenDevice and Filesystem.Unmount for a
// device found by its /dev path (Manager.ResolveDevice). The calls that may
// show the password prompt wait long enough for a person to type a password
// into the session's polkit agent; the others give up within seconds, so that
// a service that does not answer holds up the window only that long.

#include "core/card/AccessMode.h"
#include "core/card/DesktopDiskAccess.h"

#include <QString>

#include <chrono>

namespace carddesktop {

class UDisks2DiskAccess final : public card::DesktopDiskAccess {
public:
    // The bus is looked up on each call: DBUS_SYSTEM_BUS_ADDRESS, or the
    // system's own. promptTimeout: for OpenDevice and Unmount, which may ask
    // for a password; answerTimeout: for calls that never ask, long enough
    // for the bus to start the service.
    explicit UDisks2DiskAccess(std::chrono::milliseconds promptTimeout = std::chrono::minutes(5),
                               std::chrono::milliseconds answerTimeout = std::chrono::seconds(10))
        : promptTimeout_(promptTimeout), answerTimeout_(answerTimeout) {}

    DeviceOpen openDevice(const std::string& devicePath, card::AccessMode mode) override;
    Unmount unmountFileSystem(const std::string& devicePath) override;

private:
    std::chrono::milliseconds promptTimeout_;
    std::chrono::milliseconds answerTimeout_;
};

} // namespace carddesktop
