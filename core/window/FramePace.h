#pragma once
// When a window draws the progress it keeps: a person sees no more than the
// screen shows, about 60 pictures a second, so a view that drew after every
// block would spend a fast card's time drawing pictures nobody sees. The
// window's state stays exact for every block; only the drawing waits for the
// next frame. What a person must not miss is drawn at once by the caller:
// the first block, the last, a phase that starts, the state before a box.
// Where drawing is slow (a window system that takes milliseconds a picture),
// the pictures come further apart, so that drawing never takes more than a
// twentieth of the transfer's time; never less than ten a second.

#include <algorithm>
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
        if (drawnOnce_ && now - lastDrawn_ < interval_) return false;
        mark(now);
        return true;
    }
    // The caller draws at once, whatever the pace.
    void drawnNow() { mark(now_()); }
    // The caller has finished the drawing that frameDue() or drawnNow()
    // started: what it took sets how far apart the pictures come.
    void drawingDone() {
        const Clock::duration took = now_() - lastDrawn_;
        interval_ = std::clamp<Clock::duration>(took * kDrawingShare, kFrame, kSlowestFrame);
    }

private:
    static constexpr Clock::duration kReadEvery = std::chrono::milliseconds(1);
    static constexpr int kLongestStride = 4;
    static constexpr int kDrawingShare = 20; // the picture interval, in drawing times
    static constexpr Clock::duration kSlowestFrame = std::chrono::milliseconds(100);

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
    Clock::duration interval_ = kFrame;
    bool drawnOnce_ = false;
    Clock::time_point lastRead_{};
    int stride_ = 1;    // calls of frameDue() from one reading of the clock to the next
    int sinceRead_ = 0;
};

} // namespace card
