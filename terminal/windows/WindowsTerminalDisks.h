#pragma once
// The cards as cardimage finds them on Windows: a DRIVE argument (E, e, E:
// or \\.\E:) names a drive letter, any from A to Z that leads to a removable
// drive (a card reader is often D:); the windows keep their list from E. The
// card is held by its disk number and by the medium in its drive, so that
// the card the question named is the card written.

#include "core/card/DiskDescription.h"
#include "core/card/windows/WindowsVolumeBackend.h"
#include "terminal/TerminalDisks.h"

#include <functional>
#include <memory>
#include <optional>

namespace cardterm {

class WindowsTerminalDisks : public TerminalDisks {
public:
    // Which disk a letter names, for the question's line; nothing when it
    // names no removable drive.
    using DescribeDrive = std::function<std::optional<card::DiskDescription>(char letter)>;

    WindowsTerminalDisks(std::unique_ptr<card::WindowsVolumeBackend> backend, DescribeDrive describe);

    card::VolumeBackend& backend() override { return *backend_; }
    // Never nothing: a letter that names no card gets an empty line, which a
    // write refuses, and the transfer judges the open.
    std::optional<HeldDisk> holdDisk(std::string_view driveArgument) override;
    card::OpenedDevice openHeldDisk(const HeldDisk& disk, card::AccessMode mode) override;

private:
    std::unique_ptr<card::WindowsVolumeBackend> backend_;
    DescribeDrive describe_;
};

} // namespace cardterm
