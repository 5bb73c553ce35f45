#include "tests/win32/programs/StandInCard.h"

#include "core/system/windows/CriticalErrorMode.h"
#include "tests/win32/programs/StandInEnvironment.h"

#include <stdexcept>
#include <vector>

namespace cardtest {
namespace {

std::wstring environmentText(const wchar_t* name) {
    const DWORD length = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0) return {};
    std::wstring value(length, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), length));
    return value;
}

// The card file's name as the backend opens it: in the ANSI code page.
std::string ansiText(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), length, nullptr,
                          nullptr);
    return ansi;
}

// Hands every call on to the file's handle, after asking the card whether to
// hold still before a block.
class PausingHandle final : public card::DeviceHandle {
public:
    PausingHandle(std::unique_ptr<card::DeviceHandle> device, StandInCard& card)
        : device_(std::move(device)), card_(card) {}

    std::optional<bool> isRemovable() override { return device_->isRemovable(); }
    std::optional<std::uint64_t> sizeInBytes() override { return device_->sizeInBytes(); }
    card::BlockRead readBlock(card::Block& buffer) override {
        card_.beforeBlock(blocks_++);
        return device_->readBlock(buffer);
    }
    card::BlockWrite writeBlock(const card::Block& buffer) override {
        card_.beforeBlock(blocks_++);
        return device_->writeBlock(buffer);
    }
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
    StandInCard& card_;
    long blocks_ = 0;
};

constexpr long kSlowBlocks = 8;
constexpr DWORD kSlowBlockMilliseconds = 150;

} // namespace

StandInSettings StandInSettings::fromEnvironment() {
    StandInSettings settings;
    settings.cardFile = ansiText(environmentText(kEnvCardFile));
    settings.drive = ansiText(environmentText(kEnvCardDrive));
    if (const std::wstring pause = environmentText(kEnvPauseBeforeBlock); !pause.empty()) {
        settings.pauseBeforeBlock = std::stol(pause);
    }
    settings.pausedEvent = environmentText(kEnvPausedEvent);
    settings.resumeEvent = environmentText(kEnvResumeEvent);
    return settings;
}

StandInCard::StandInCard(StandInSettings settings) : settings_(std::move(settings)), file_(settings_.cardFile) {
    file_.drive = settings_.drive;
    file_.mediaType = card::kMediaTypeRemovable;
}

// A program whose start-up left the system's drive error boxes on would stop
// behind one when a real card is pulled mid-transfer; Wine shows no such box,
// so the stand-in refuses its card instead, and every test that expects a
// transfer to end "done" fails.
card::OpenedDevice StandInCard::openDevice(std::string_view driveText, card::AccessMode mode) {
    if (!card::failsCriticalErrorsQuietly()) {
        return card::OpenedDevice::failed(card::OpenFailure::SystemRefused, ERROR_GEN_FAILURE);
    }
    card::OpenedDevice opened = file_.openDevice(driveText, mode);
    if (!opened || !settings_.pauseBeforeBlock) return opened;
    return std::make_unique<PausingHandle>(std::move(opened).take(), *this);
}

void StandInCard::beforeBlock(long index) {
    // The last blocks before the card stops take longer than the window's
    // pictures are apart (a frame of the screen, or more where drawing is
    // slow), as a slowing card's do: the window, which draws at that pace,
    // has what the last block changed on the screen when the card stops.
    if (!pausedOnce_ && settings_.pauseBeforeBlock && index < *settings_.pauseBeforeBlock &&
        index + kSlowBlocks >= *settings_.pauseBeforeBlock) {
        ::Sleep(kSlowBlockMilliseconds);
    }
    if (pausedOnce_ || index != settings_.pauseBeforeBlock) return;
    pausedOnce_ = true;
    const OwnedHandle paused = namedEvent(settings_.pausedEvent);
    const OwnedHandle resume = namedEvent(settings_.resumeEvent);
    if (!paused || !resume) return;
    // What the window painted reaches the screen before the test looks: on
    // Windows the compositor takes each paint at once; Wine puts a window's
    // paints on screen when its thread waits (every 50 ms while it is busy),
    // so the wait is one that counts as such. With no message kinds to wake
    // it, it takes no message and runs nothing of the window's: the thread is
    // held as by a slow card. A test that never lets go is ended by its own
    // time limit, not by this program hanging on.
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, 0);
    ::SetEvent(paused.get());
    const HANDLE waitFor = resume.get();
    ::MsgWaitForMultipleObjects(1, &waitFor, FALSE, 60'000, 0);
}

} // namespace cardtest
