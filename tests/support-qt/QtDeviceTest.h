#pragma once
// The Qt Test side of cardtest::DeviceTest, for the initTestCase of a window
// test that stands on loop devices:
//
//   void initTestCase() {
//       if (!cardtest::loopDevicesOrSkip()) return;
//   }
//
// Where loop devices cannot be made, the whole program skips with the reason,
// or fails where device tests are required (CARD_REQUIRE_DEVICE_TESTS, as on
// CI), so that a run without them never passes unnoticed.

#include "tests/support/LoopCard.h"

#include <QTest>

#include <source_location>

namespace cardtest {

// False when the test was skipped or failed; the caller then returns at once,
// as after QSKIP or QFAIL. Both are reported at the caller's line.
[[nodiscard]] inline bool loopDevicesOrSkip(std::source_location caller = std::source_location::current()) {
    const auto reason = loopDevicesUnavailable();
    if (!reason) return true;
    const auto line = static_cast<int>(caller.line());
    if (deviceTestsRequired()) {
        QTest::qFail(reason->c_str(), caller.file_name(), line);
    } else {
        QTest::qSkip(reason->c_str(), caller.file_name(), line);
    }
    return false;
}

} // namespace cardtest
