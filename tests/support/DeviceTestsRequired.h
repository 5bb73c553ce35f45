#pragma once
// Whether device tests must run here rather than skip: CARD_REQUIRE_DEVICE_TESTS
// is 1 (CI sets it), the same test as the scripts make (scripts/report-skips.sh,
// tests/windows/loop-drive-test.sh, tests/package/test-package.sh), so that no
// other value makes a test fail here and pass there. Free of any platform: the
// Windows tests under Wine read it too.

#include <cstdlib>
#include <string_view>

namespace cardtest {

inline bool deviceTestsRequired() {
    const char* required = std::getenv("CARD_REQUIRE_DEVICE_TESTS");
    return required != nullptr && std::string_view(required) == "1";
}

} // namespace cardtest
