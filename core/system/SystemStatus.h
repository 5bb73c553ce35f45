#pragma once
// What one file or device call of the system came to, as a value: the bytes
// it moved and, when it failed, the system's error number (errno on Linux, a
// Windows error code on Windows, as systemErrorText() words it). Calls that
// move no bytes leave `bytes` 0. The step above knows which report a failure
// here is; the number goes with that report, so that the user is told the
// system's reason.

#include <cstddef>

namespace card {

struct SystemStatus {
    // Bytes moved, also when the call then failed.
    std::size_t bytes = 0;
    // 0 when the call did what was asked.
    long errorNumber = 0;

    bool ok() const { return errorNumber == 0; }
    static SystemStatus failure(long errorNumber, std::size_t bytes = 0) { return {bytes, errorNumber}; }

    friend bool operator==(const SystemStatus&, const SystemStatus&) = default;
};

// The system's error number for the file call that just failed on this
// thread, never 0: errno on Linux; on Windows the system's error code behind
// the failure (of a Win32 call, or of the C library's stream call that made
// one), so that it is worded as the system's other codes are. A failure the
// system gave no number for is taken as an input/output error.
long lastSystemError();

// The system's error number for an operation cancelled (ECANCELED on Linux,
// ERROR_OPERATION_ABORTED on Windows): what a transfer stopped on request
// fails with, so that its report words it as the system does.
long cancelledErrorNumber();

// The system's error number for a name that is taken (EEXIST on Linux,
// ERROR_FILE_EXISTS on Windows): what a file that could find no free name
// fails with.
long nameTakenErrorNumber();

} // namespace card
