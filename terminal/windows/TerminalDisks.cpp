#include "terminal/TerminalDisks.h"

#include "core/card/windows/WindowsVolumeBackend.h"
#include "terminal/DriveLines.h"

#include <windows.h>

#include <cctype>
#include <memory>

namespace cardterm {
namespace {

// The number of the disk behind a drive letter, asked of its volume opened
// without access rights (no administrator needed, nothing locked); nothing
// when the letter names no disk that tells it.
std::optional<std::uint64_t> diskNumberBehind(const std::string& driveText) {
    if (driveText.size() != 1 || !std::isalpha(static_cast<unsigned char>(driveText[0]))) return std::nullopt;
    const HANDLE opened = ::CreateFileA(card::devicePathFor(driveText).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
    const card::OwnedNativeHandle volume(opened);
    return card::diskNumberOf(volume.get());
}

// Windows has no desktop disk service for the backend: a card is opened by an
// administrator directly. A device path \\.\E: or E: names drive E.
class WindowsTerminalDisks : public TerminalDisks {
public:
    WindowsTerminalDisks() : backend_(std::make_unique<card::WindowsVolumeBackend>()) {}

    card::VolumeBackend& backend() override { return *backend_; }

    // A letter stays with its volume while other disks come and go, but the
    // volume behind it may be another disk's by the time of the open (a card
    // reader unplugged and another device given the letter): the disk number
    // is held as well. The transfer judges a letter that names no disk.
    std::optional<HeldDisk> holdDisk(std::string_view driveArgument) override {
        const std::string driveText = driveTextFor(driveArgument);
        return HeldDisk{driveText, driveLineFor(*backend_, driveText).value_or(""), std::nullopt, driveText,
                        diskNumberBehind(driveText)};
    }

    card::OpenedDevice openHeldDisk(const HeldDisk& disk, card::AccessMode mode) override {
        if (!disk.number) return backend_->openDevice(disk.driveText, mode);
        return backend_->openHeldDisk(disk.driveText, static_cast<std::uint32_t>(*disk.number), mode);
    }

private:
    static std::string driveTextFor(std::string_view driveArgument) {
        std::string_view path = driveArgument;
        if (path.starts_with("\\\\.\\")) path.remove_prefix(4);
        if (path.size() == 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
            return std::string(1, path[0]);
        return std::string(driveArgument);
    }

    std::unique_ptr<card::WindowsVolumeBackend> backend_;
};

} // namespace

std::unique_ptr<TerminalDisks> makeTerminalDisks() { return std::make_unique<WindowsTerminalDisks>(); }

} // namespace cardterm
