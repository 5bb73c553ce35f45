#include "WindowsDeviceHandle.h"

#include <windows.h>
#include <winioctl.h>

#include <type_traits>

namespace card {

static_assert(std::is_same_v<NativeHandle, HANDLE>);
// The media type travels above the seam as a plain number; these are the
// values it is compared with there.
static_assert(RemovableMedia == kMediaTypeRemovable);
static_assert(FixedMedia == kMediaTypeFixed);

namespace {

// Writing reads the written blocks back through a second handle, which may
// ask for no more access than this one has.
DWORD desiredAccessFor(AccessMode mode) {
    return mode == AccessMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

} // namespace

bool readFailureIsEndOfVolume(unsigned long error, std::optional<std::uint64_t> position,
                              std::optional<std::uint64_t> volumeLength) {
    if (error == ERROR_HANDLE_EOF) return true;
    if (error != ERROR_SECTOR_NOT_FOUND) return false;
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

void NativeHandleCloser::operator()(NativeHandle handle) const { ::CloseHandle(handle); }

WindowsDeviceHandle::~WindowsDeviceHandle() {
    DWORD returned = 0;
    if (locked_) ::DeviceIoControl(handle_, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    ::CloseHandle(handle_);
}

long WindowsDeviceHandle::takeVolume(const LockRetrySchedule& schedule,
                                     const std::function<void(std::chrono::milliseconds)>& pause) {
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

std::optional<std::int32_t> WindowsDeviceHandle::queryMediaType() {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                           &returned, nullptr))
        return std::nullopt;
    return static_cast<std::int32_t>(geometry.MediaType);
}

BlockRead WindowsDeviceHandle::readBlock(Block& buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer.data() + filled, static_cast<DWORD>(buffer.size() - filled), &got, nullptr)) {
            const DWORD error = ::GetLastError();
            if (readFailureIsEndOfVolume(error, position(), sizeInBytes())) return {BlockRead::Status::EndOfVolume, 0};
            return {BlockRead::Status::Error, static_cast<long>(error)};
        }
        // A volume is a whole number of sectors, so it cannot end inside a
        // block; a trailing part block is not a block.
        if (got == 0) return {BlockRead::Status::EndOfVolume, 0};
        filled += got;
    }
    return {BlockRead::Status::Block, 0};
}

std::optional<std::uint64_t> WindowsDeviceHandle::position() const {
    LARGE_INTEGER current{};
    if (!::SetFilePointerEx(handle_, LARGE_INTEGER{}, &current, FILE_CURRENT)) return std::nullopt;
    return static_cast<std::uint64_t>(current.QuadPart);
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

BlockWrite WindowsDeviceHandle::writeBlock(const Block& buffer) {
    std::size_t written = 0;
    while (written < buffer.size()) {
        DWORD put = 0;
        if (!::WriteFile(handle_, buffer.data() + written, static_cast<DWORD>(buffer.size() - written), &put,
                         nullptr))
            return {false, static_cast<long>(::GetLastError())};
        if (put == 0) return {false, ERROR_DISK_FULL};
        written += put;
    }
    writtenBytes_ += buffer.size();
    // The block that finishes a stretch waits until the stretch is on the
    // card, and carries the error of any block in it that did not get there.
    if (writeBackStretch_ != 0 && writtenBytes_ % writeBackStretch_ == 0) {
        if (const long error = flushToMedium(); error != 0) return {false, error};
    }
    return {true, 0};
}

long WindowsDeviceHandle::flushToMedium() {
    return ::FlushFileBuffers(handle_) ? 0 : static_cast<long>(::GetLastError());
}

// A second handle to the same volume with the system's buffering off, opened
// from this one rather than by name: the name may by now lead elsewhere. Such
// reads name their position, so this handle's own position stays untouched.
//
// A locked volume may refuse every new open, this program's own included; its
// written blocks are then read back through the locked handle itself, which
// the flush before the read back has emptied of anything not on the card.
BlockRead WindowsDeviceHandle::readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (!uncached_ && !readBackThroughOwnHandle_) {
        const HANDLE reopened = ::ReOpenFile(handle_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             FILE_FLAG_NO_BUFFERING);
        if (reopened != INVALID_HANDLE_VALUE) {
            uncached_.reset(reopened);
        } else {
            const DWORD error = ::GetLastError();
            if (!locked_) return {BlockRead::Status::Error, static_cast<long>(error)};
            readBackThroughOwnHandle_ = true;
        }
    }
    if (readBackThroughOwnHandle_) {
        // A read that names its place still moves a synchronous handle's
        // position; the next block is written where it was.
        const std::optional<std::uint64_t> before = position();
        if (!before) return {BlockRead::Status::Error, static_cast<long>(::GetLastError())};
        const BlockRead read = readAt(handle_, offset, buffer);
        LARGE_INTEGER restored{};
        restored.QuadPart = static_cast<LONGLONG>(*before);
        if (!::SetFilePointerEx(handle_, restored, nullptr, FILE_BEGIN))
            return {BlockRead::Status::Error, static_cast<long>(::GetLastError())};
        return read;
    }
    return readAt(uncached_.get(), offset, buffer);
}

BlockRead WindowsDeviceHandle::readAt(NativeHandle from, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &at)) {
        const DWORD error = ::GetLastError();
        if (readFailureIsEndOfVolume(error, offset, sizeInBytes())) return {BlockRead::Status::EndOfVolume, 0};
        return {BlockRead::Status::Error, static_cast<long>(error)};
    }
    // Unbuffered reads of a volume come up short only at its end.
    if (got < buffer.size()) return {BlockRead::Status::EndOfVolume, 0};
    return {BlockRead::Status::Block, 0};
}

std::unique_ptr<WindowsDeviceHandle> openRawVolume(const std::string& path, AccessMode mode,
                                                   std::uint64_t writeBackStretch) {
    const HANDLE handle = ::CreateFileA(path.c_str(), desiredAccessFor(mode), FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsDeviceHandle>(handle, writeBackStretch);
}

} // namespace card
