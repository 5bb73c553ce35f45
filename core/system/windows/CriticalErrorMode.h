#pragma once
// The system's own boxes for a failed drive ("There is no disk in the
// drive", with "Try again") kept off for the whole process: a card pulled
// mid-transfer must fail the request with its error number, on every thread,
// never stop the transfer behind a box the system owns. Each program sets
// this first thing at start, as Microsoft advises every program to; it is
// the system's state of the process, set once and never changed back.

#include <windows.h>

namespace card {

inline void failCriticalErrorsQuietly() { ::SetErrorMode(SEM_FAILCRITICALERRORS); }

// Whether the process fails them quietly now.
inline bool failsCriticalErrorsQuietly() { return (::GetErrorMode() & SEM_FAILCRITICALERRORS) != 0; }

} // namespace card
