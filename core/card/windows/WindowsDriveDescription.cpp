/*
 * Describes the drive behind a removable drive letter by opening its volume with no access rights
 * and asking Windows storage queries for its disk number, size, vendor and model, then reading its
 * file system label. Each helper fills its DiskDescription field only when its query answers. A
 * failed open, or size queries failing for a reason other than a missing medium, marks the size
 * unknown. The label is read only when a size was found or is unknown, so an empty reader gets
 * none. storageMakeOf parses the raw property descriptor, checking every offset against the bytes
 * returned.
 */
#include "core/card/windows/WindowsDriveDescription.h"

#include "core/card/windows/QuietDriveErrors.h"
#include "core/card/windows/WindowsDeviceHandle.h"
#include "core/system/windows/Utf16Text.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace card {
namespace {

// Where STORAGE_DEVICE_DESCRIPTOR keeps the offsets of its strings.
constexpr std::size_t kVendorIdOffsetAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset);
constexpr std::size_t kProductIdOffsetAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset);

// Returns 0 when the four bytes run past the span, which stringAt takes as no string; the top byte
// is widened first so that shifting it by 24 cannot overflow int. Example: 10 00 00 00 gives 16.
std::uint32_t littleEndianAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Text that is all spaces or empty becomes empty; "  SD  " becomes "SD".
std::string trimmedText(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string stringAt(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
    // Offset 0 means the descriptor holds no such string, and an offset at or past the returned
    // bytes is ignored rather than read.
    if (offset == 0 || offset >= bytes.size()) return {};
    const auto begin = bytes.begin() + offset;
    return trimmedText(std::string(begin, std::find(begin, bytes.end(), std::uint8_t{0})));
}

// These errors mean a reader with no card: the size is left at 0 without being marked unknown.
bool meansNoMedium(DWORD error) { return error == ERROR_NOT_READY || error == ERROR_NO_MEDIA_IN_DRIVE; }

template <class Answer>
bool ask(HANDLE volume, DWORD code, Answer& answer, DWORD& error) {
    DWORD returned = 0;
    if (::DeviceIoControl(volume, code, nullptr, 0, &answer, sizeof answer, &returned, nullptr)) return true;
    // On failure `answer` keeps its zeroed contents and only `error` tells why.
    error = ::GetLastError();
    return false;
}

// The disk's size, rather than the volume's: the size printed on the card.
// The partition's length serves where the disk's is not told.
void addSize(HANDLE volume, DiskDescription& disk) {
    DWORD error = 0;
    DISK_GEOMETRY_EX geometry{};
    if (ask(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, geometry, error)) {
        disk.sizeBytes = static_cast<std::uint64_t>(geometry.DiskSize.QuadPart);
        return;
    }
    // An empty reader: no fallback, and sizeBytes stays 0 so the label is skipped later.
    if (meansNoMedium(error)) return;
    PARTITION_INFORMATION_EX partition{};
    if (ask(volume, IOCTL_DISK_GET_PARTITION_INFO_EX, partition, error)) {
        disk.sizeBytes = static_cast<std::uint64_t>(partition.PartitionLength.QuadPart);
        return;
    }
    if (!meansNoMedium(error)) disk.sizeUnknown = true;
}

void addDiskNumber(HANDLE volume, DiskDescription& disk) {
    STORAGE_DEVICE_NUMBER number{};
    DWORD error = 0;
    // Only a disk gets a name, since CD-ROM drives are numbered apart.
    if (ask(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, number, error) && number.DeviceType == FILE_DEVICE_DISK)
        disk.name = "Disk " + std::to_string(number.DeviceNumber);
}

void addMake(HANDLE volume, DiskDescription& disk) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::array<std::uint8_t, 1024> answer{};
    DWORD returned = 0;
    if (!::DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer.data(),
                           static_cast<DWORD>(answer.size()), &returned, nullptr))
        return;
    // Only the bytes the system returned are parsed, clamped to the buffer's 1024.
    const StorageMake make = storageMakeOf(std::span(answer).first(std::min<std::size_t>(returned, answer.size())));
    disk.vendor = make.vendor;
    disk.model = make.product;
}

// The label of the file system on the volume; an empty reader has none.
void addLabel(const std::wstring& root, DiskDescription& disk) {
    std::array<wchar_t, MAX_PATH + 1> label{};
    if (!::GetVolumeInformationW(root.c_str(), label.data(), static_cast<DWORD>(label.size()), nullptr, nullptr,
                                 nullptr, nullptr, 0))
        return;
    // An empty label adds no entry.
    if (std::string text = utf8FromWide(label.data()); !text.empty()) disk.labels.push_back(std::move(text));
}

} // namespace

StorageMake storageMakeOf(std::span<const std::uint8_t> descriptor) {
    return {stringAt(descriptor, littleEndianAt(descriptor, kVendorIdOffsetAt)),
            stringAt(descriptor, littleEndianAt(descriptor, kProductIdOffsetAt))};
}

std::optional<DiskDescription> describeRemovableDrive(char letter) {
    const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
    const QuietDriveErrors quiet;
    if (::GetDriveTypeW(root.c_str()) != DRIVE_REMOVABLE) return std::nullopt;
    DiskDescription disk;
    const std::wstring devicePath{L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':'};
    // Access 0: queries about the device, none of its data, for any user.
    const HANDLE opened = ::CreateFileW(devicePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    // A volume that will not open still gets its label read, through the unknown size.
    if (opened == INVALID_HANDLE_VALUE) {
        disk.sizeUnknown = true;
    } else {
        // Closes the handle when this block ends, after all three queries.
        const OwnedNativeHandle volume(opened);
        addDiskNumber(opened, disk);
        addSize(opened, disk);
        addMake(opened, disk);
    }
    if (disk.sizeBytes != 0 || disk.sizeUnknown) addLabel(root, disk);
    return disk;
}

} // namespace card
