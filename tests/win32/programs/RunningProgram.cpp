/*
 * Starts a program with CreateProcessW in this process's environment plus added variables, keeps
 * its process handle for later waits, and ends it by force in the destructor while it still runs.
 * Windows are found through topLevelWindowsOf, and their text is asked for with a bounded wait by
 * windowText; storedWindowText and className read what the system holds without the window's help.
 */
#include "tests/win32/programs/RunningProgram.h"

#include "tests/win32/programs/Waiting.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <stdexcept>

namespace cardtest {
namespace {

// Equal only when both lengths match and each pair of characters agrees after towupper, so PATH
// and Path count as one name, as the environment treats them.
bool sameName(const std::wstring& a, const std::wstring& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// This process's environment with `added` put in or over it, as the block
// that CreateProcessW takes: NAME=value entries, each ended by a zero, and a
// zero at the end.
std::wstring environmentBlock(const EnvironmentVariables& added) {
    std::wstring block;
    const auto release = [](wchar_t* strings) { ::FreeEnvironmentStringsW(strings); };
    const std::unique_ptr<wchar_t, decltype(release)> strings(::GetEnvironmentStringsW(), release);
    for (const wchar_t* entry = strings.get(); *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring text = entry;
        // The search for '=' starts at the second character, so an entry whose name begins with
        // '=' keeps that sign in its name rather than giving an empty name.
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& v) { return sameName(v.first, name); });
        if (!replaced) block += text + L'\0';
    }
    for (const auto& [name, value] : added) block += name + L'=' + value + L'\0';
    block += L'\0';
    return block;
}

} // namespace

RunningProgram::RunningProgram(const std::wstring& executable, const EnvironmentVariables& added) {
    // The quoted path is the whole command line: quoting keeps a path with spaces as one argument,
    // and it sits in a writable string because CreateProcessW takes a modifiable buffer.
    std::wstring commandLine = L"\"" + executable + L"\"";
    std::wstring environment = environmentBlock(added);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &started)) {
        throw std::runtime_error("CreateProcessW failed with error " + std::to_string(::GetLastError()));
    }
    ::CloseHandle(started.hThread);
    process_.reset(started.hProcess);
    processId_ = started.dwProcessId;
    // Its first window comes once it takes input.
    ::WaitForInputIdle(process_.get(), static_cast<DWORD>(kPatience.count()));
}

RunningProgram::~RunningProgram() {
    // A zero wait answers WAIT_TIMEOUT only while the process runs; it is then ended with code 99
    // and given up to five seconds to go.
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.get(), 99);
        ::WaitForSingleObject(process_.get(), 5'000);
    }
}

HWND RunningProgram::waitForWindow(const std::wstring& title) const {
    return waitUntil([&]() -> HWND {
        for (HWND window : topLevelWindowsOf(processId_)) {
            if (windowText(window) == title) return window;
        }
        return nullptr;
    });
}

bool RunningProgram::waitUntilIdle() const {
    return ::WaitForInputIdle(process_.get(), static_cast<DWORD>(kPatience.count())) == 0;
}

std::optional<DWORD> RunningProgram::waitForExit() const {
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(kPatience.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

std::vector<HWND> topLevelWindowsOf(DWORD processId, const wchar_t* windowClass) {
    struct Search {
        DWORD processId;
        const wchar_t* windowClass;
        std::vector<HWND> found;
    } search{processId, windowClass, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            // EnumWindows calls back for each top-level window until the callback returns FALSE;
            // returning TRUE lets the whole list be searched, with the Search passed through the
            // LPARAM.
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s.processId && ::IsWindowVisible(window) &&
                (!s.windowClass || className(window) == s.windowClass)) {
                s.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring windowText(HWND window) {
    // WM_GETTEXT reaches into the other process; a thread that does not
    // answer in time gives an empty text rather than a hung test.
    const auto ask = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10'000, &result);
        return static_cast<std::size_t>(result);
    };
    // Room for the reported length plus the terminating zero; WM_GETTEXT answers how many
    // characters it copied, so for "Q" the buffer of 2 is cut back to 1. A timed-out ask answers 0
    // and leaves the text empty.
    std::wstring text(ask(WM_GETTEXTLENGTH, 0, 0) + 1, L'\0');
    text.resize(ask(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    return text;
}

std::wstring storedWindowText(HWND window) {
    wchar_t text[1024] = {};
    const int length = ::InternalGetWindowText(window, text, 1024);
    return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

std::wstring className(HWND window) {
    wchar_t name[256] = {};
    const int length = ::GetClassNameW(window, name, 256);
    return std::wstring(name, static_cast<std::size_t>(std::max(length, 0)));
}

} // namespace cardtest
