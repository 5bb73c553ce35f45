#include "core/card/windows/WindowsDeviceHandle.h"

#include <windows.h>
#include <winioctl.h>

#include <type_traits>

namespace card {

static_assert(std::is_same_v<NativeHandle, HANDLE>);
// The media type values that the card check and the tests' stand-ins use.
static_assert(RemovableMedia == kMediaTypeRemovable);
static_assert(FixedMedia == kMediaTypeFixed);
static_assert(ERROR_MORE_DATA == kErrorMoreData);

namespace {

// Writing reads the written blocks back through the same handle.
DWORD desiredAccessFor(AccessMode mode) {
    return mode == AccessMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

OVERLAPPED placeAt(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

} // namespace

bool readFailureIsEndOfVolume(unsigned long error, std::optional<std::uint64_t> position,
                              std::optional<std::uint64_t> volumeLength) {
    if (error != ERROR_HANDLE_EOF && error != ERROR_SECTOR_NOT_FOUND) return false;
    if (!position || !volumeLength) return true; // nothing to tell it by
    return *position >= *volumeLength;
}

LockAttempt lockAttemptAfter(unsigned long error) {
    switch (error) {
    case ERROR_ACCESS_DENIED: // what the lock answers while other handles are open
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return LockAttempt::Busy;
    default:
        return LockAttempt::Refused;
    }
}

std::optional<DeviceNumber> deviceNumberOf(NativeHandle handle) {
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (!::DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                           nullptr))
        return std::nullopt;
    return DeviceNumber{number.DeviceType, static_cast<std::uint32_t>(number.DeviceNumber)};
}

std::optional<std::uint32_t> diskNumberOf(NativeHandle handle) {
    static_assert(kFileDeviceDisk == FILE_DEVICE_DISK);
    const std::optional<DeviceNumber> device = deviceNumberOf(handle);
    if (!device || device->deviceType != kFileDeviceDisk) return std::nullopt;
    return device->number;
}

void NativeHandleCloser::operator()(NativeHandle handle) const { ::CloseHandle(handle); }

// Positioned reads and writes of the handle: a synchronous handle reads and
// writes where the OVERLAPPED names, whatever its own position.
class WindowsDeviceHandle::KernelRequests final : public RequestDevice {
public:
    KernelRequests(HANDLE handle, std::optional<std::uint64_t> length) : handle_(handle), length_(length) {}

    RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        OVERLAPPED at = placeAt(offset);
        DWORD got = 0;
        if (!::ReadFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, &at)) {
            const DWORD error = ::GetLastError();
            if (readFailureIsEndOfVolume(error, offset, length_)) return {{BlockRead::Status::EndOfVolume, 0}, 0};
            return {{BlockRead::Status::Error, static_cast<long>(error)}, 0};
        }
        return {{BlockRead::Status::Block, 0}, got};
    }

    BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t written = 0;
        while (written < bytes.size()) {
            OVERLAPPED at = placeAt(offset + written);
            DWORD put = 0;
            if (!::WriteFile(handle_, bytes.data() + written, static_cast<DWORD>(bytes.size() - written), &put, &at))
                return {false, static_cast<long>(::GetLastError())};
            if (put == 0) return {false, ERROR_DISK_FULL};
            written += put;
        }
        return {true, 0};
    }

    long flush() override { return ::FlushFileBuffers(handle_) ? 0 : static_cast<long>(::GetLastError()); }

    long earlyEndErrorNumber() const override { return ERROR_HANDLE_EOF; }

private:
    HANDLE handle_;
    std::optional<std::uint64_t> length_;
};

WindowsDeviceHandle::WindowsDeviceHandle(NativeHandle handle, std::size_t requestBytes)
    : handle_(handle), requestBytes_(requestBytes) {}

// The blocks still waiting reach the card even after a failure, as they
// would have without requests; only then are the volumes given back. The
// system keeps the partition table it read when the card arrived: told of
// the new one while the volumes are still held, it mounts them where the
// written card has them, rather than mounting the old places and offering
// to format what it finds there.
WindowsDeviceHandle::~WindowsDeviceHandle() {
    if (requests_) requests_->writeOutRemaining();
    if (holdsDisk_ && wrote_) announceLayout();
    heldVolumes_.release();
    DWORD returned = 0;
    if (locked_) ::DeviceIoControl(handle_, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    ::CloseHandle(handle_);
    if (standIn_.closed) standIn_.closed();
}

void WindowsDeviceHandle::holdVolumes(HeldVolumes volumes) {
    heldVolumes_ = std::move(volumes);
    holdsDisk_ = true;
}

void WindowsDeviceHandle::announceLayout() {
    if (standIn_.announceLayout) {
        standIn_.announceLayout();
        return;
    }
    DWORD returned = 0;
    ::DeviceIoControl(handle_, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned, nullptr);
}

BlockRequests& WindowsDeviceHandle::requests() {
    if (!requests_) {
        const std::optional<std::uint64_t> length = sizeInBytes();
        kernel_ = std::make_unique<KernelRequests>(handle_, length);
        RequestDevice* device = kernel_.get();
        if (standIn_.filterRequests) {
            filtered_ = standIn_.filterRequests(*kernel_);
            device = filtered_.get();
        }
        requests_ = std::make_unique<BlockRequests>(*device, length, requestBytes_, sectorBytes());
    }
    return *requests_;
}

std::size_t WindowsDeviceHandle::sectorBytes() {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                           &returned, nullptr))
        return kBlockSize;
    // What no card's sector can be is made one by the requests.
    return geometry.BytesPerSector;
}

bool WindowsDeviceHandle::writeProtected() {
    DWORD returned = 0;
    if (::DeviceIoControl(handle_, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &returned, nullptr)) return false;
    return ::GetLastError() == ERROR_WRITE_PROTECT;
}

std::optional<std::uint32_t> WindowsDeviceHandle::mediaChangeCount() {
    ULONG changes = 0;
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, &changes, sizeof changes, &returned,
                           nullptr) ||
        returned < sizeof changes)
        return std::nullopt;
    return static_cast<std::uint32_t>(changes);
}

long WindowsDeviceHandle::takeVolume(const LockRetrySchedule& schedule, const Pause& pause) {
    DWORD lastError = 0;
    const auto tryLock = [&] {
        DWORD returned = 0;
        if (::DeviceIoControl(handle_, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr))
            return LockAttempt::Locked;
        lastError = ::GetLastError();
        return lockAttemptAfter(lastError);
    };
    if (!lockWithRetries(schedule, tryLock, pause)) return static_cast<long>(lastError);
    locked_ = true;
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr))
        return static_cast<long>(::GetLastError());
    return 0;
}

std::optional<bool> WindowsDeviceHandle::isRemovable() {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                           &returned, nullptr))
        return std::nullopt;
    return isRemovableMedia(static_cast<std::int32_t>(geometry.MediaType));
}

std::optional<std::uint64_t> WindowsDeviceHandle::sizeInBytes() {
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (::DeviceIoControl(handle_, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                          nullptr))
        return static_cast<std::uint64_t>(length.Length.QuadPart);
    // The length query needs read access, which a write-only handle lacks; the
    // partition query needs none and tells the volume's length as well.
    PARTITION_INFORMATION_EX partition{};
    if (::DeviceIoControl(handle_, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition, sizeof partition,
                          &returned, nullptr))
        return static_cast<std::uint64_t>(partition.PartitionLength.QuadPart);
    return std::nullopt;
}

BlockRead WindowsDeviceHandle::readBlock(Block& buffer) { return requests().readBlock(buffer); }

BlocksRead WindowsDeviceHandle::readBlocks(std::span<Block> blocks) { return requests().readBlocks(blocks); }

BlockWrite WindowsDeviceHandle::writeBlock(const Block& buffer) {
    wrote_ = true;
    return requests().writeBlock(buffer);
}

BlocksWritten WindowsDeviceHandle::writeBlocks(std::span<const Block> blocks) {
    if (blocks.empty()) return {};
    wrote_ = true;
    return requests().writeBlocks(blocks);
}

long WindowsDeviceHandle::flushToMedium() { return requests().flush(); }

BlockWrite WindowsDeviceHandle::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    wrote_ = true;
    const long error = requests().writeAt(offset, bytes);
    return {error == 0, error};
}

// Through the requests' own read back, which asks the card in whole
// sectors whatever piece the caller wants.
BlockRead WindowsDeviceHandle::readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return requests().readBack(offset, buffer);
}

Opened<WindowsDeviceHandle> openRawDevice(const std::string& path, AccessMode mode, std::size_t requestBytes) {
    const HANDLE handle = ::CreateFileA(path.c_str(), desiredAccessFor(mode), FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Opened<WindowsDeviceHandle>::failed(OpenFailure::SystemRefused, static_cast<long>(::GetLastError()));
    }
    return std::make_unique<WindowsDeviceHandle>(handle, requestBytes);
}

} // namespace card
