#include "terminal/windows/ConsoleStop.h"

#include "core/card/ForwardingDevice.h"
#include "core/system/SystemStatus.h"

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

// The console's stop, taken before the device and let go after it is closed:
// a Ctrl+C while the closed write lets go of the card's volumes stops nothing.
struct HeldConsoleStop {
    ConsoleStop consoleStop;
};

class StoppedByConsole final : private HeldConsoleStop, public card::DeviceStoppedBetweenPieces {
public:
    explicit StoppedByConsole(std::unique_ptr<card::DeviceHandle> device)
        : DeviceStoppedBetweenPieces(std::move(device), card::cancelledErrorNumber()) {}

private:
    bool stopped() const override { return consoleStop.stopped(); }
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
