// The main of a GoogleTest program that runs as one CTest test: its skips
// told by its exit status (SkipStatus.h).

#include "tests/support/SkipStatus.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return cardtest::statusTellingSkips(RUN_ALL_TESTS());
}
