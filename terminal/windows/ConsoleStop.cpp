#include "terminal/windows/ConsoleStop.h"

#include <windows.h>

#include <stdexcept>

namespace cardterm {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The process's stop event, made or opened: every open write shares it.
OwnedHandle processStopEvent(DWORD access) {
    const std::wstring name = consoleStopEventName(::GetCurrentProcessId());
    if (access == EVENT_ALL_ACCESS) return OwnedHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    return OwnedHandle(::OpenEventW(access, FALSE, name.c_str()));
}

// Runs on a thread the system starts. Ctrl+C and Ctrl+Break are answered as
// handled, and the write stops on its own; a closed console, a logoff or a
// shutdown end the process when this returns (or after a few seconds), so
// the handler holds the process here, and the write ends on its main thread
// meanwhile, which ends the process.
BOOL WINAPI stopOnConsoleEnd(DWORD event) {
    if (const OwnedHandle stop = processStopEvent(EVENT_MODIFY_STATE)) ::SetEvent(stop.get());
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    ::Sleep(INFINITE);
    return TRUE;
}

// The handler registered, and the stop event held, for as long as it lives.
class ConsoleStop {
public:
    ConsoleStop() : stop_(processStopEvent(EVENT_ALL_ACCESS)) {
        if (!stop_ || ::SetConsoleCtrlHandler(stopOnConsoleEnd, TRUE) == 0)
            throw std::runtime_error("the console's Ctrl+C cannot be taken");
    }
    ~ConsoleStop() { ::SetConsoleCtrlHandler(stopOnConsoleEnd, FALSE); }
    ConsoleStop(const ConsoleStop&) = delete;
    ConsoleStop& operator=(const ConsoleStop&) = delete;

    bool stopped() const { return ::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0; }

private:
    OwnedHandle stop_;
};

class StoppedByConsole final : public card::DeviceHandle {
public:
    explicit StoppedByConsole(std::unique_ptr<card::DeviceHandle> device) : device_(std::move(device)) {}

    std::optional<std::int32_t> queryMediaType() override { return device_->queryMediaType(); }
    std::optional<std::uint64_t> sizeInBytes() override { return device_->sizeInBytes(); }
    card::BlockRead readBlock(card::Block& buffer) override { return device_->readBlock(buffer); }
    card::BlocksRead readBlocks(std::span<card::Block> blocks) override { return device_->readBlocks(blocks); }
    card::BlockWrite writeBlock(const card::Block& buffer) override {
        if (stop_.stopped()) return kStopped;
        return device_->writeBlock(buffer);
    }
    card::BlocksWritten writeBlocks(std::span<const card::Block> blocks) override {
        if (stop_.stopped()) return {0, kStopped};
        return device_->writeBlocks(blocks);
    }
    card::BlockRead readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return device_->readBack(offset, buffer);
    }
    long flushToMedium() override { return device_->flushToMedium(); }
    card::BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return device_->writeAt(offset, bytes);
    }
    // Stopped during the read back, the write ends before the image's start
    // goes to the card: the card stays blank at its start.
    long writeCardStart() override {
        if (stop_.stopped()) return kStopped.errorNumber;
        return device_->writeCardStart();
    }
    std::uint64_t blankStartBytes() const override { return device_->blankStartBytes(); }
    long blankCardStart() override { return device_->blankCardStart(); }

private:
    static constexpr card::BlockWrite kStopped{false, ERROR_OPERATION_ABORTED};

    ConsoleStop stop_;
    std::unique_ptr<card::DeviceHandle> device_;
};

} // namespace

ConsoleStopSeen::ConsoleStopSeen() : event_(processStopEvent(EVENT_ALL_ACCESS).release()) {}
ConsoleStopSeen::~ConsoleStopSeen() {
    if (event_) ::CloseHandle(event_);
}
bool ConsoleStopSeen::stopped() const { return event_ && ::WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

std::wstring consoleStopEventName(unsigned long processId) {
    return L"Local\\cardimage-console-stop-" + std::to_wstring(processId);
}

std::unique_ptr<card::DeviceHandle> stoppedByConsole(std::unique_ptr<card::DeviceHandle> device) {
    return std::make_unique<StoppedByConsole>(std::move(device));
}

} // namespace cardterm
