// The pace of a window's drawing: once per frame of 16 ms at most, counted
// from whatever was drawn last, at once or by the pace.

#include "core/window/FramePace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using card::FramePace;
using namespace std::chrono_literals;

class FakeClock {
public:
    FramePace::Clock::time_point now() {
        ++reads;
        return FramePace::Clock::time_point{} + elapsed;
    }
    FramePace::Clock::duration elapsed{1h};
    int reads = 0;
};

TEST(FramePace, DrawsTheFirstBlockThenOncePerFrame) {
    FakeClock clock;
    FramePace pace([&] { return clock.now(); });
    struct Step {
        std::chrono::milliseconds at; // after the start
        bool due;
    };
    const std::vector<Step> steps{{0ms, true},   {1ms, false},  {15ms, false}, {16ms, true},
                                  {31ms, false}, {32ms, true},  {100ms, true}, {101ms, false}};
    const auto start = clock.elapsed;
    for (const Step& step : steps) {
        clock.elapsed = start + step.at;
        EXPECT_EQ(pace.frameDue(), step.due) << step.at.count() << " ms";
    }
}

TEST(FramePace, ADrawingAtOnceStartsTheFrameAgain) {
    FakeClock clock;
    FramePace pace([&] { return clock.now(); });
    ASSERT_TRUE(pace.frameDue());
    clock.elapsed += 10ms;
    pace.drawnNow(); // a phase starts, say
    clock.elapsed += 10ms;
    EXPECT_FALSE(pace.frameDue()) << "20 ms after the pace's drawing, but 10 ms after the last one";
    clock.elapsed += 6ms;
    EXPECT_TRUE(pace.frameDue());
}

// A card slower than the screen: every block is on screen.
TEST(FramePace, ASlowCardHasEveryBlockDrawn) {
    FakeClock clock;
    FramePace pace([&] { return clock.now(); });
    for (int block = 0; block < 50; ++block) {
        EXPECT_TRUE(pace.frameDue()) << block;
        clock.elapsed += 20ms;
    }
}

// A card faster than the clock is worth reading for has the clock read every
// few blocks; when the card slows down, at every block again, within a few
// dozen blocks.
TEST(FramePace, ReadsTheClockEveryFewBlocksOfAFastCardAndAtEveryBlockOfASlowOne) {
    FakeClock clock;
    FramePace pace([&] { return clock.now(); });
    for (int block = 0; block < 1600; ++block) {
        pace.frameDue();
        clock.elapsed += 100ns;
    }
    EXPECT_LE(clock.reads, 1600 / 4 + 4);

    int drawnOfTheLast20 = 0;
    for (int block = 0; block < 60; ++block) {
        clock.elapsed += 20ms;
        const bool drawn = pace.frameDue();
        if (block >= 40) drawnOfTheLast20 += drawn;
    }
    EXPECT_EQ(drawnOfTheLast20, 20);
}

// Where a picture takes milliseconds to draw, the pictures come further
// apart: drawing takes a twentieth of the time at most, and there are still
// ten pictures a second. Quick pictures keep the screen's frames.
TEST(FramePace, SlowDrawingSpacesThePicturesOut) {
    struct Row {
        std::chrono::microseconds drawingTakes;
        std::chrono::milliseconds interval;
    };
    for (const Row& row : {Row{10us, 16ms}, Row{2ms, 40ms}, Row{10ms, 100ms}}) {
        SCOPED_TRACE(row.drawingTakes.count());
        FakeClock clock;
        FramePace pace([&] { return clock.now(); });
        const auto start = clock.elapsed;
        ASSERT_TRUE(pace.frameDue());
        clock.elapsed += row.drawingTakes;
        pace.drawingDone();
        clock.elapsed = start + row.interval - 1ms;
        EXPECT_FALSE(pace.frameDue());
        clock.elapsed = start + row.interval;
        EXPECT_TRUE(pace.frameDue());
    }
}

} // namespace
