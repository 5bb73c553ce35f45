#pragma once
// The base of every GoogleTest fixture that stands on loop devices. Where they
// cannot be made, each test skips with the reason; where device tests are
// required (CARD_REQUIRE_DEVICE_TESTS, as on CI), it fails instead, so that a
// run without them never passes unnoticed. A fixture that needs a SetUp of
// its own calls this one first and returns when the test was skipped or failed.

#include "LoopCard.h"

#include <gtest/gtest.h>

namespace cardtest {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = loopDevicesUnavailable()) {
            if (deviceTestsRequired()) FAIL() << *reason;
            GTEST_SKIP() << *reason;
        }
    }
};

} // namespace cardtest
