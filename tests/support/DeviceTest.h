#pragma once
// The base of every GoogleTest fixture that stands on loop devices. Where they
// cannot be made, each test skips with the reason; where device tests are
// required (CARD_REQUIRE_DEVICE_TESTS, as on CI), it fails instead, so that a
// run without them never passes unnoticed. A fixture that stands on more
// (FUSE, a UDisks2 stack) says so in unavailableReason(); one that needs a
// SetUp of its own calls this one first and returns when the test was
// skipped or failed.

#include "LoopCard.h"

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
