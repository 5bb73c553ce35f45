#pragma once
// The exit status of a GoogleTest program that runs as one CTest test, all
// its tests together: 77 (the test's SKIP_RETURN_CODE) when a test skipped
// and none failed. Matching "[  SKIPPED ]" in the output instead would mark
// the whole program skipped, a failed test beside the skipped one included.
// (A program whose tests CTest runs one by one, gtest_discover_tests, needs
// none of this: a test that failed and skipped prints no such line.)

#include <gtest/gtest.h>

namespace cardtest {

inline constexpr int kSkippedStatus = 77;

// RUN_ALL_TESTS()'s `status`, with the skips told.
inline int statusTellingSkips(int status) {
    if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkippedStatus;
    return status == kSkippedStatus ? 1 : status;
}

} // namespace cardtest
