// The main of the Win32 window tests. The process is made per-monitor DPI
// aware as the programs' manifest makes them, and the common controls are
// registered as the programs' start-up does.
//
// CARD_TEST_DPI=144 (or any DPI) runs the tests at that DPI. Wine takes the
// system's DPI from the user's "HKCU\Control Panel\Desktop" value LogPixels
// when a process starts; so the program sets that value, runs itself again
// as a child process that then starts at that DPI, and puts the value back
// when the child ends. Every process that Wine starts meanwhile sees the DPI,
// so CTest runs these tests alone (RUN_SERIAL). A program runs as one CTest
// test: its skips are told by its exit status (SkipStatus.h), which the
// parent hands on.

#include "core/window/win32/Dpi.h"
#include "core/window/win32/ProgramMain.h"
#include "tests/support/SkipStatus.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kChildMark[] = L"CARD_TEST_DPI_CHILD";

// Sets LogPixels for the scope and puts back what was there, or nothing.
class LogPixelsForScope {
public:
    explicit LogPixelsForScope(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        if (RegQueryValueExW(key_, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD) {
            previous_ = value;
        }
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~LogPixelsForScope() {
        if (previous_) {
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*previous_), sizeof *previous_);
        } else {
            RegDeleteValueW(key_, L"LogPixels");
        }
        RegCloseKey(key_);
    }
    LogPixelsForScope(const LogPixelsForScope&) = delete;
    LogPixelsForScope& operator=(const LogPixelsForScope&) = delete;

private:
    HKEY key_ = nullptr;
    std::optional<DWORD> previous_;
};

int runSelfAtDpi(DWORD dpi) {
    const LogPixelsForScope logPixels(dpi);
    SetEnvironmentVariableW(kChildMark, L"1");
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        std::fprintf(stderr, "the tests could not be started again at %lu DPI\n", dpi);
        return 1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(exitCode);
}

} // namespace

int main(int argc, char** argv) {
    const char* wanted = std::getenv("CARD_TEST_DPI");
    const DWORD dpi = wanted ? static_cast<DWORD>(std::strtoul(wanted, nullptr, 10)) : 0;
    if (dpi != 0 && GetEnvironmentVariableW(kChildMark, nullptr, 0) == 0) return runSelfAtDpi(dpi);

    cardwin32::makeProcessPerMonitorAware();
    cardwin32::initCommonControls();
    if (dpi != 0 && cardwin32::systemDpi() != dpi) {
        std::fprintf(stderr, "asked for %lu DPI, the system has %u\n", dpi, cardwin32::systemDpi());
        return 1;
    }
    std::printf("testing at %u DPI\n", cardwin32::systemDpi());
    testing::InitGoogleTest(&argc, argv);
    return cardtest::statusTellingSkips(RUN_ALL_TESTS());
}
