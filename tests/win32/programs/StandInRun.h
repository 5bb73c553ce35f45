#pragma once
// A stand-in program started for one test: its card file, the drive letter
// that opens it, and, when asked, the block before which the card holds still
// until the test has looked at the window.

#include "tests/win32/programs/OwnedEvent.h"
#include "tests/win32/programs/RunningProgram.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace cardtest {

struct StandInCardSetup {
    std::wstring cardFile;
    std::wstring drive = L"E";
    std::optional<long> pauseBeforeBlock;
};

class StandInRun {
public:
    StandInRun(const std::wstring& executable, const StandInCardSetup& card);

    RunningProgram& program() { return *program_; }
    // True once the card has stopped before the chosen block.
    bool waitUntilPaused() const;
    // Lets the card go on.
    void resume() const;

private:
    std::wstring pausedName_;
    std::wstring resumeName_;
    OwnedHandle paused_;
    OwnedHandle resume_;
    std::unique_ptr<RunningProgram> program_;
};

} // namespace cardtest
