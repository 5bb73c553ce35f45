// A GoogleTest program that runs as one CTest test, with the main the Win32
// window tests' status comes from (SkipStatus.h): a test that passes, one
// that skips and one that fails, chosen by --gtest_filter in
// skips-and-restarts-test.sh. Not a test of its own: Probe.Fails fails.

#include <gtest/gtest.h>

TEST(Probe, Passes) { SUCCEED(); }
TEST(Probe, Skips) { GTEST_SKIP() << "skipped as asked"; }
TEST(Probe, Fails) { ADD_FAILURE() << "failed as asked"; }
