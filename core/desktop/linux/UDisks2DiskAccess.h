#pragma once
// UDisks2 on the system bus: Block.OpenDevice and Filesystem.Unmount for a
// device found by its /dev path (Manager.ResolveDevice). Each call waits long
// enough for a person to type a password into the session's polkit agent.

#include "VolumeBackend.h"

#include <QString>

#include <chrono>

namespace carddesktop {

class UDisks2DiskAccess final : public card::DesktopDiskAccess {
public:
    // The bus is looked up on each call: DBUS_SYSTEM_BUS_ADDRESS, or the
    // system's own.
    explicit UDisks2DiskAccess(std::chrono::milliseconds callTimeout = std::chrono::minutes(5))
        : callTimeout_(callTimeout) {}

    int openDevice(const std::string& devicePath, card::AccessMode mode) override;
    Unmount unmountFileSystem(const std::string& devicePath) override;

private:
    std::chrono::milliseconds callTimeout_;
};

} // namespace carddesktop
