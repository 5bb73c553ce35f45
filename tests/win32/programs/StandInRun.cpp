#include "tests/win32/programs/StandInRun.h"

#include "tests/win32/programs/StandInEnvironment.h"
#include "tests/win32/programs/Waiting.h"

#include <atomic>

namespace cardtest {
namespace {

// The process id and a per-process counter keep names apart between test processes and between
// runs in one.
std::wstring freshEventName(const wchar_t* role) {
    static std::atomic<int> serial{0};
    return L"cardtest-" + std::wstring(role) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++serial);
}

} // namespace

// The names are declared before the handles, so they are built first, and both events are opened
// before the program starts.
StandInRun::StandInRun(const std::wstring& executable, const StandInCardSetup& card)
    : pausedName_(freshEventName(L"paused")),
      resumeName_(freshEventName(L"resume")),
      paused_(namedEvent(pausedName_)),
      resume_(namedEvent(resumeName_)) {
    EnvironmentVariables variables{{kEnvCardFile, card.cardFile}, {kEnvCardDrive, card.drive}};
    if (card.pauseBeforeBlock) {
        variables.push_back({kEnvPauseBeforeBlock, std::to_wstring(*card.pauseBeforeBlock)});
        variables.push_back({kEnvPausedEvent, pausedName_});
        variables.push_back({kEnvResumeEvent, resumeName_});
    }
    program_ = std::make_unique<RunningProgram>(executable, variables);
}

bool StandInRun::waitUntilPaused() const {
    return ::WaitForSingleObject(paused_.get(), static_cast<DWORD>(kPatience.count())) == WAIT_OBJECT_0;
}

void StandInRun::resume() const { ::SetEvent(resume_.get()); }

} // namespace cardtest
