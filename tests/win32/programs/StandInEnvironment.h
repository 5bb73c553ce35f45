#pragma once
// What the driving tests tell a stand-in program through its environment: the
// ordinary file that is its card, the drive letter that opens it, and where
// the card's block transfers pause so that a test can look at the window in
// the middle of a dump or a write. The programs that users run read none of
// this.

namespace cardtest {

inline constexpr const wchar_t* kEnvCardFile = L"CARDTEST_CARD_FILE";
inline constexpr const wchar_t* kEnvCardDrive = L"CARDTEST_CARD_DRIVE";
// The block whose read or write waits, as its index counted from 0.
inline constexpr const wchar_t* kEnvPauseBeforeBlock = L"CARDTEST_PAUSE_BEFORE_BLOCK";
// Named events: the card sets the first when it has paused and goes on when
// the test sets the second.
inline constexpr const wchar_t* kEnvPausedEvent = L"CARDTEST_PAUSED_EVENT";
inline constexpr const wchar_t* kEnvResumeEvent = L"CARDTEST_RESUME_EVENT";

} // namespace cardtest
