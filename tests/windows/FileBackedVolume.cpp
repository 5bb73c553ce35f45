/*
 * Opens the test's file as a card device through the Windows backend's own calls, and answers only
 * for the one drive text it was given. When a media type is set, the opened handle is wrapped so
 * that its removable check answers from that type, while every call the wrapper overrides goes on
 * to the file's handle. The two free helpers open the file for writing alone and tell whether any
 * handle is still held on it.
 */
#include "tests/windows/FileBackedVolume.h"

#include "core/card/windows/WindowsDeviceHandle.h"

#include <windows.h>

namespace cardtest {
namespace {

// Passes each call it overrides to the wrapped handle, except the removable check, which it
// answers from the stored media type alone.
class ReportedMediaType final : public card::DeviceHandle {
public:
    ReportedMediaType(std::unique_ptr<card::DeviceHandle> device, std::int32_t mediaType)
        : device_(std::move(device)), mediaType_(mediaType) {}

    std::optional<bool> isRemovable() override { return card::isRemovableMedia(mediaType_); }
    std::optional<std::uint64_t> sizeInBytes() override { return device_->sizeInBytes(); }
    card::BlockRead readBlock(card::Block& buffer) override { return device_->readBlock(buffer); }
    card::BlockWrite writeBlock(const card::Block& buffer) override { return device_->writeBlock(buffer); }
    long flushToMedium() override { return device_->flushToMedium(); }
    long writeCardStart() override { return device_->writeCardStart(); }
    std::uint64_t blankStartBytes() const override { return device_->blankStartBytes(); }
    long blankCardStart() override { return device_->blankCardStart(); }
    card::BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return device_->writeAt(offset, bytes);
    }
    card::BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return device_->readBack(offset, buffer);
    }

private:
    std::unique_ptr<card::DeviceHandle> device_;
    std::int32_t mediaType_;
};

} // namespace

card::OpenedDevice FileBackedVolume::openDevice(std::string_view driveText, card::AccessMode mode) {
    // Any other drive text is refused as NoSuchCard before the file is touched.
    if (driveText != drive) return card::OpenedDevice::failed(card::OpenFailure::NoSuchCard);
    // withoutReadAccess goes first and ignores the asked mode; otherwise openAs, when set,
    // replaces the asked access.
    std::unique_ptr<card::DeviceHandle> device =
        withoutReadAccess ? openWriteOnly(path) : card::openRawDevice(path, openAs.value_or(mode)).take();
    // A failed open goes back as it is, and with no media type set the file's own handle is
    // returned unwrapped.
    if (!device || !mediaType) return device;
    return std::make_unique<ReportedMediaType>(std::move(device), *mediaType);
}

std::unique_ptr<card::DeviceHandle> openWriteOnly(const std::string& path) {
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<card::WindowsDeviceHandle>(handle);
}

bool nothingHoldsOpen(const std::string& path) {
    // Share mode 0 makes the open fail while any other handle is held on the file, so success
    // means none is; a missing file also gives false.
    const HANDLE exclusive = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exclusive == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(exclusive);
    return true;
}

} // namespace cardtest
