#include "TerminalDisks.h"

#include "DriveLines.h"

#include <cctype>

namespace cardterm {
namespace {

// Windows has no desktop disk service for the backend: a card is opened by an
// administrator directly. A device path \\.\E: or E: names drive E.
class WindowsTerminalDisks : public TerminalDisks {
public:
    WindowsTerminalDisks() : backend_(card::makeSystemVolumeBackend(nullptr)) {}

    card::VolumeBackend& backend() override { return *backend_; }

    // Windows keeps a drive's letter while other disks come and go; the
    // letter is held as it is, and the transfer judges it.
    std::optional<HeldDisk> holdDisk(std::string_view driveArgument) override {
        const std::string driveText = driveTextFor(driveArgument);
        return HeldDisk{driveText, driveLineFor(*backend_, driveText).value_or(""), std::nullopt, driveText, 0};
    }

    std::unique_ptr<card::DeviceHandle> openHeldDisk(const HeldDisk& disk, card::AccessMode mode) override {
        return backend_->openDevice(disk.driveText, mode);
    }

private:
    static std::string driveTextFor(std::string_view driveArgument) {
        std::string_view path = driveArgument;
        if (path.starts_with("\\\\.\\")) path.remove_prefix(4);
        if (path.size() == 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
            return std::string(1, path[0]);
        return std::string(driveArgument);
    }

    std::unique_ptr<card::VolumeBackend> backend_;
};

} // namespace

std::unique_ptr<TerminalDisks> makeTerminalDisks() { return std::make_unique<WindowsTerminalDisks>(); }

} // namespace cardterm
