// The volumes and disks of the system this program runs on, through the
// kernel's own calls.

#include "core/card/windows/QuietDriveErrors.h"
#include "core/card/windows/WindowsDeviceHandle.h"
#include "core/card/windows/WindowsSystem.h"

#include <windows.h>
#include <winioctl.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace card {
namespace {

// Room for more extents than any card's volume has: a volume that still
// does not fit lies on several disks, which the answer's error says.
constexpr std::size_t kExtentsRoom = 16;

// The answer buffer of the extents query: its header holds one DISK_EXTENT itself, and `more`
// follows it in memory, making room for kExtentsRoom extents in all.
struct ExtentsAnswer {
    VOLUME_DISK_EXTENTS head;
    std::array<DISK_EXTENT, kExtentsRoom - 1> more;
};

// Keeps each character below 0x80 and puts '?' for any other; the volume names that the search
// gives are of the \\?\Volume{...} form.
std::string narrowOf(const std::wstring& ascii) {
    std::string text;
    for (const wchar_t c : ascii) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return text;
}

// Sends a control code that takes no input and gives no output; when it fails, the reason is left
// for GetLastError.
bool control(HANDLE volume, DWORD code) {
    DWORD returned = 0;
    return ::DeviceIoControl(volume, code, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
}

// The root folder the drive type is asked of: "E:\" for the letter's
// device "\\.\E:", the volume's own name with a backslash otherwise.
std::string rootOf(const std::string& devicePath) {
    // Only a path of exactly the prefix plus two characters counts as a letter's device: "\\.\E:"
    // gives "E:\".
    constexpr std::string_view letterPrefix = "\\\\.\\";
    if (devicePath.size() == letterPrefix.size() + 2 && devicePath.starts_with(letterPrefix))
        return devicePath.substr(letterPrefix.size()) + "\\";
    return devicePath + "\\";
}

// A volume opened by openVolume: it owns the handle, which closes with it, and keeps its path so
// that the drive type can be asked of its root folder.
class KernelVolume final : public SystemVolume {
public:
    KernelVolume(HANDLE handle, std::string devicePath) : handle_(handle), devicePath_(std::move(devicePath)) {}

    VolumeExtents diskExtents() override {
        ExtentsAnswer answer{};
        DWORD returned = 0;
        // Any failure, including ERROR_MORE_DATA for a volume with more extents than fit, comes
        // back as the error with no extents.
        if (!::DeviceIoControl(handle_.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &answer,
                               sizeof answer, &returned, nullptr))
            return {{}, ::GetLastError()};
        VolumeExtents extents;
        const DISK_EXTENT* first = answer.head.Extents;
        // The count is capped at the room as well, so no extent is read past the buffer.
        for (DWORD i = 0; i < answer.head.NumberOfDiskExtents && i < kExtentsRoom; ++i)
            extents.extents.push_back({static_cast<std::uint32_t>(first[i].DiskNumber),
                                       static_cast<std::uint64_t>(first[i].StartingOffset.QuadPart),
                                       static_cast<std::uint64_t>(first[i].ExtentLength.QuadPart)});
        return extents;
    }

    // Nothing when the partition query is refused, which locateCard takes as a system that cannot
    // tell where the volume starts.
    std::optional<std::uint64_t> partitionStart() override {
        PARTITION_INFORMATION_EX partition{};
        DWORD returned = 0;
        if (!::DeviceIoControl(handle_.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition,
                               sizeof partition, &returned, nullptr))
            return std::nullopt;
        return static_cast<std::uint64_t>(partition.StartingOffset.QuadPart);
    }

    std::optional<DeviceNumber> deviceNumber() override { return deviceNumberOf(handle_.get()); }

    // Asked of the root folder rather than the handle; QuietDriveErrors keeps an empty reader slot
    // from raising the system's message box.
    bool removable() override {
        const QuietDriveErrors quiet;
        return ::GetDriveTypeA(rootOf(devicePath_).c_str()) == DRIVE_REMOVABLE;
    }

    // 0 on success, otherwise the system's error number, which lockAttemptAfter sorts into busy or
    // refused.
    unsigned long lock() override { return control(handle_.get(), FSCTL_LOCK_VOLUME) ? 0 : ::GetLastError(); }
    unsigned long dismount() override {
        return control(handle_.get(), FSCTL_DISMOUNT_VOLUME) ? 0 : ::GetLastError();
    }
    // A failed unlock is not reported: HeldVolumes::release calls this on the way out, where
    // nothing could be done with the error.
    void unlock() override { control(handle_.get(), FSCTL_UNLOCK_VOLUME); }

private:
    OwnedNativeHandle handle_;
    std::string devicePath_;
};

class KernelSystem final : public WindowsSystem {
public:
    std::vector<std::string> volumePaths() override {
        const QuietDriveErrors quiet;
        std::vector<std::string> paths;
        std::array<wchar_t, MAX_PATH + 1> name{};
        const HANDLE search = ::FindFirstVolumeW(name.data(), static_cast<DWORD>(name.size()));
        // A refused search, or one with no volumes, gives an empty list.
        if (search == INVALID_HANDLE_VALUE) return paths;
        do {
            std::wstring path(name.data());
            // The volume's device, not its root folder, opens without the backslash.
            if (!path.empty() && path.back() == L'\\') path.pop_back();
            paths.push_back(narrowOf(path));
        } while (::FindNextVolumeW(search, name.data(), static_cast<DWORD>(name.size())));
        ::FindVolumeClose(search);
        return paths;
    }

    Opened<SystemVolume> openVolume(const std::string& devicePath, VolumeAccess access) override {
        const QuietDriveErrors quiet;
        // Querying asks for no access rights; the lock and dismount are asked on a handle opened
        // for reading and writing.
        const DWORD rights = access == VolumeAccess::Query ? 0 : GENERIC_READ | GENERIC_WRITE;
        // ANSI, as the card's own device path is opened.
        const HANDLE handle = ::CreateFileA(devicePath.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return Opened<SystemVolume>::failed(OpenFailure::SystemRefused, static_cast<long>(::GetLastError()));
        // The handle belongs to the volume from here on.
        return std::make_unique<KernelVolume>(handle, devicePath);
    }

    Opened<WindowsDeviceHandle> openDevice(const std::string& devicePath, AccessMode mode) override {
        return openRawDevice(devicePath, mode);
    }
};

} // namespace

// Shared, so that several users can hold the same system.
std::shared_ptr<WindowsSystem> makeKernelSystem() { return std::make_shared<KernelSystem>(); }

} // namespace card
