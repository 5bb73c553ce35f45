// The progress line's text: bar, share, blocks, rate and time left.

#include "ProgressLine.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ProgressLineTest, TellsBarBlocksRateAndTimeLeft) {
    struct Case {
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        std::chrono::duration<double> elapsed;
        const char* line;
    };
    const std::vector<Case> cases{
        {1, 3446, 0s, "[........................] 0%  1/3446 blocks  0.0 MB/s"},
        // 1 MB/s: 1000 of 3000 blocks in 0.512 s leave 1.024 s.
        {1000, 3000, 0.512s, "[########................] 33%  1000/3000 blocks  1.0 MB/s  0:01 left"},
        {2048, 2048, 1s, "[########################] 100%  2048/2048 blocks  1.0 MB/s  0:00 left"},
        // An hour and more left: hours too.
        {2, 8000000, 1s, "[........................] 0%  2/8000000 blocks  0.0 MB/s  1111:06:39 left"},
        {500, std::nullopt, 1s, "500 blocks  0.3 MB/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(cardterm::formatProgressLine(c.done, c.total, c.elapsed), c.line);
}

} // namespace
