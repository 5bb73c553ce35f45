#pragma once
// The base of GoogleTest fixtures that start a UDisks2 stack of their own:
// like DeviceTest, each test skips with the reason where no stack can start,
// or fails instead where device tests are required (CARD_REQUIRE_DEVICE_TESTS).

#include "tests/support/DeviceTest.h"
#include "tests/support/UDisksStack.h"

namespace cardtest {

class UDisksDeviceTest : public DeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override {
        if (auto reason = DeviceTest::unavailableReason()) return reason;
        return UDisksStack::unavailableReason();
    }
};

} // namespace cardtest
