#pragma once
// What cardimage's exit status tells a script.

namespace cardterm {

inline constexpr int kExitSuccess = 0;
// A transfer, a check or a conversion was refused or failed.
inline constexpr int kExitFailed = 1;
// The command line asked for nothing that cardimage does.
inline constexpr int kExitUsage = 2;

} // namespace cardterm
