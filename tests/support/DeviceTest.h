#pragma once
// The base of every GoogleTest fixture that stands on loop devices. Where they
// cannot be made, each test skips with the reason; where device tests are
// required (CARD_REQUIRE_DEVICE_TESTS, as on CI), it fails instead, so that a
// run without them never passes unnoticed. A fixture that stands on more
// (FUSE, a UDisks2 stack) says so in unavailableReason(); one that needs a
// SetUp of its own calls this one first and returns when the test was
// skipped or failed.

#include "tests/support/LoopCard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cardtest {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = unavailableReason()) {
            if (deviceTestsRequired()) FAIL() << *reason;
            GTEST_SKIP() << *reason;
        }
    }

    // Why the test cannot run here, or nothing when it can; a fixture that
    // stands on more than loop devices asks for that too.
    virtual std::optional<std::string> unavailableReason() const { return loopDevicesUnavailable(); }
};

} // namespace cardtest

// A precondition of one device test that some machines lack (a user, a file
// system's feature, the kernel's choice of a block size): without it the test
// skips with the reason, and fails where device tests are required, as SetUp
// does for the fixture's own needs.
#define CARDTEST_DEVICE_PRECONDITION(condition, reason)                      \
    do {                                                                     \
        if (!(condition)) {                                                  \
            if (::cardtest::deviceTestsRequired()) FAIL() << (reason);       \
            GTEST_SKIP() << (reason);                                        \
        }                                                                    \
    } while (false)
