#pragma once
// When a window draws the progress it keeps: a person sees no more than the
// screen shows, about 60 pictures a second, so a view that drew after every
// block would spend a fast card's time drawing pictures nobody sees. The
// window's state stays exact for every block; only the drawing waits for the
// next frame. What a person must not miss is drawn at once by the caller:
// the first block, the last, a phase that starts, the state before a box.

#include <chrono>
#include <functional>

namespace card {

class FramePace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFrame = std::chrono::milliseconds(16);

    // `now` reads the clock (the steady clock, or a test's).
    explicit FramePace(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    // True when a frame has passed since the last drawing; the caller then
    // draws. The clock is read at most once a millisecond or so: on a fast
    // card every few blocks (at most every kLongestStride), on a slow one at
    // every block, so that a card slower than the screen has every block
    // drawn.
    bool frameDue() {
        if (++sinceRead_ < stride_) return false;
        sinceRead_ = 0;
        const Clock::time_point now = now_();
        adaptStride(now - lastRead_);
        lastRead_ = now;
        if (drawnOnce_ && now - lastDrawn_ < kFrame) return false;
        mark(now);
        return true;
    }
    // The caller drew at once, whatever the pace.
    void drawnNow() { mark(now_()); }

private:
    static constexpr Clock::duration kReadEvery = std::chrono::milliseconds(1);
    static constexpr int kLongestStride = 16;

    void adaptStride(Clock::duration sinceLastRead) {
        if (sinceLastRead < kReadEvery / 2 && stride_ < kLongestStride) stride_ *= 2;
        else if (sinceLastRead > kReadEvery * 2 && stride_ > 1) stride_ /= 2;
    }

    void mark(Clock::time_point now) {
        lastDrawn_ = now;
        drawnOnce_ = true;
    }

    std::function<Clock::time_point()> now_;
    Clock::time_point lastDrawn_{};
    bool drawnOnce_ = false;
    Clock::time_point lastRead_{};
    int stride_ = 1;    // calls of frameDue() from one reading of the clock to the next
    int sinceRead_ = 0;
};

} // namespace card
