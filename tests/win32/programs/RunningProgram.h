#pragma once
// One of the programs started as a user starts it (CreateProcessW, no
// arguments), with a few variables added to its environment for a stand-in
// card. Ended by force when the test leaves it running.

#include "tests/win32/programs/OwnedEvent.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cardtest {

using EnvironmentVariables = std::vector<std::pair<std::wstring, std::wstring>>;

class RunningProgram {
public:
    RunningProgram(const std::wstring& executable, const EnvironmentVariables& added);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    DWORD processId() const { return processId_; }

    // The program's visible top-level window of that title, once it is there;
    // null when it did not come in time.
    HWND waitForWindow(const std::wstring& title) const;

    // The exit code once the program has ended, or nothing when it runs on.
    std::optional<DWORD> waitForExit() const;
    // Whether the program came to wait for input (its window idle) in time.
    bool waitUntilIdle() const;

private:
    OwnedHandle process_;
    DWORD processId_ = 0;
};

// The visible top-level windows of a process, of a window class if one is named.
std::vector<HWND> topLevelWindowsOf(DWORD processId, const wchar_t* className = nullptr);

// The text as the window gives it when asked (WM_GETTEXT): a combo box's is
// its edit part's. Waits while the window's thread is busy.
std::wstring windowText(HWND window);
// The text the system keeps for the window (a label's, a title), read without
// asking the window's thread, so that it can be read while the thread is
// held in the middle of a transfer.
std::wstring storedWindowText(HWND window);
std::wstring className(HWND window);

} // namespace cardtest
