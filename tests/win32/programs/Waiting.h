#pragma once
// Bounded polls: a test waits for what the user would see (a window, a box, a
// text) rather than for a fixed time, and fails when it does not come.

#include <windows.h>

#include <chrono>

namespace cardtest {

inline constexpr std::chrono::milliseconds kPatience{20'000};

// Calls `condition` until it returns something true, at most for `limit`;
// returns its last result, which is false when the time ran out.
template <typename Condition>
auto waitUntil(Condition condition, std::chrono::milliseconds limit = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto result = condition();
        if (result || std::chrono::steady_clock::now() >= deadline) return result;
        ::Sleep(15);
    }
}

} // namespace cardtest
