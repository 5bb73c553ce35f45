// One image's bytes read once for several readers in threads of their own:
// every reader gets every byte and the source's failure in its place, the
// source is read once, a reader far ahead waits for the slowest one still
// reading, and one that goes, or goes back to its first byte, holds nobody back.
//
// A reader is never told that a piece it had still to read is gone (the
// EIO in the reader's read() when the fan-out hands it no piece): a reader's
// own place keeps every piece from it on, and one that goes back to its
// first byte once that piece is gone reads a source of its own from then on.
// That path cannot be reached through the interface, so no test here does.

#include "core/image/ImageFanOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using card::ImageFanOut;
using card::ImageSource;
using card::SourceRead;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPiece = ImageFanOut::kPieceBytes;

Bytes patternBytes(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// Bytes from memory, in odd-sized reads, counting what it gave; it may fail
// with EIO at a chosen byte, and it tells a waiting test each piece it gave.
class CountingSource : public ImageSource {
public:
    explicit CountingSource(Bytes bytes, std::optional<std::size_t> failAt = std::nullopt)
        : bytes_(std::move(bytes)), failAt_(failAt) {}

    SourceRead read(std::span<std::uint8_t> into) override {
        const std::size_t end = failAt_.value_or(bytes_.size());
        const std::size_t count = std::min({into.size(), end - position_, std::size_t{300000}});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, into.begin());
        position_ += count;
        {
            const std::lock_guard lock(mutex_);
            given_ += count;
        }
        changed_.notify_all();
        if (count == 0 && failAt_) return {0, true, EIO, 0};
        return {count, false, 0, 0};
    }
    bool rewind() override {
        position_ = 0;
        return true;
    }

    std::size_t given() {
        const std::lock_guard lock(mutex_);
        return given_;
    }
    void waitUntilGiven(std::size_t bytes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return given_ >= bytes; });
    }

private:
    Bytes bytes_;
    std::optional<std::size_t> failAt_;
    std::size_t position_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t given_ = 0;
};

struct ReadAll {
    Bytes bytes;
    std::optional<long> failure; // the error number the reads ended with
};

// Everything the source gives, in reads of `step` bytes.
ReadAll readAll(ImageSource& source, std::size_t step) {
    ReadAll all;
    Bytes buffer(step);
    for (;;) {
        const SourceRead read = source.read(buffer);
        all.bytes.insert(all.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.bytes));
        if (read.failed) {
            all.failure = read.errorNumber;
            return all;
        }
        if (read.bytes == 0) return all;
    }
}

TEST(ImageFanOutTest, EveryReaderGetsEveryByteOrTheFailureInItsPlaceFromOneReading) {
    struct Case {
        const char* name;
        std::size_t size;
        std::optional<std::size_t> failAt;
    };
    const Case cases[] = {
        {"empty", 0, std::nullopt},
        {"less than a piece", 1000, std::nullopt},
        {"whole pieces", 3 * kPiece, std::nullopt},
        {"many pieces and a part", 9 * kPiece + 777, std::nullopt},
        {"failing within its third piece", 4 * kPiece, 2 * kPiece + 512},
        {"failing at once", kPiece, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = patternBytes(c.size);
        auto source = std::make_unique<CountingSource>(bytes, c.failAt);
        CountingSource& counted = *source;
        ImageFanOut fanOut(std::move(source), 3, nullptr, 2);
        std::vector<std::unique_ptr<ImageSource>> readers;
        for (std::size_t i = 0; i < 3; ++i) readers.push_back(fanOut.reader(i));
        std::vector<ReadAll> got(3);
        const std::size_t steps[] = {512, 4096, 3 * kPiece};
        {
            std::vector<std::jthread> threads;
            for (std::size_t i = 0; i < 3; ++i) {
                threads.emplace_back([&, i] { got[i] = readAll(*readers[i], steps[i]); });
            }
        }
        const Bytes expected(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.failAt.value_or(c.size)));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(got[i].bytes == expected) << "reader " << i << " got " << got[i].bytes.size() << " bytes";
            EXPECT_EQ(got[i].failure, c.failAt ? std::optional<long>(EIO) : std::nullopt) << "reader " << i;
        }
        EXPECT_EQ(counted.given(), expected.size()) << "the source was read more than once";
    }
}

// One reader's bytes read to their end in a thread of its own, what it has
// taken so far there for the test to wait on. The thread shares the fan-out,
// so that a reader held back for good fails its test rather than hanging
// the run: the waits are bounded, and a thread that never finished is left
// behind, blocked, with everything it reads from.
class ReadingThread {
public:
    ReadingThread(std::shared_ptr<ImageFanOut> fanOut, std::unique_ptr<ImageSource> reader)
        : state_(std::make_shared<State>()),
          thread_([state = state_, fanOut = std::move(fanOut), reader = std::move(reader)]() mutable {
              readToTheEnd(*state, *reader);
              reader.reset(); // leaves the fan-out before this thread lets go of it
          }) {}
    ~ReadingThread() {
        if (finishedWithin(std::chrono::seconds(0))) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

    // Whether it has taken `bytes` before the bound: a safety net for a
    // reader held back for good, not a pace it must keep.
    bool waitUntilTaken(std::size_t bytes) { return waitFor(kStuck, [&] { return state_->bytes.size() >= bytes; }); }
    // Whether it took more than `bytes` within `time`: a bounded wait for
    // nothing more to happen.
    bool takesMoreThanWithin(std::size_t bytes, std::chrono::milliseconds time) {
        return waitFor(time, [&] { return state_->bytes.size() > bytes; });
    }
    bool finishedWithin(std::chrono::milliseconds time) { return waitFor(time, [&] { return state_->finished; }); }
    std::size_t taken() {
        const std::lock_guard lock(state_->mutex);
        return state_->bytes.size();
    }
    // What it read, once it finished.
    const ReadAll& got() {
        const std::lock_guard lock(state_->mutex);
        if (!state_->finished) throw std::logic_error("the reader has not finished");
        return state_->got;
    }

    static constexpr std::chrono::milliseconds kStuck{60000};

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Bytes bytes;
        ReadAll got;
        bool finished = false;
    };

    static void readToTheEnd(State& state, ImageSource& reader) {
        Bytes buffer(4096);
        for (;;) {
            const SourceRead read = reader.read(buffer);
            const std::lock_guard lock(state.mutex);
            state.bytes.insert(state.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.bytes));
            if (read.failed || read.bytes == 0) {
                state.got = {state.bytes, read.failed ? std::optional<long>(read.errorNumber) : std::nullopt};
                state.finished = true;
                state.changed.notify_all();
                return;
            }
            state.changed.notify_all();
        }
    }

    bool waitFor(std::chrono::milliseconds time, const std::function<bool()>& done) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, time, done);
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

// How long a reader held back is watched for reading on: were it free, it
// would take the remaining pieces of memory in a few milliseconds.
constexpr std::chrono::milliseconds kWatched{300};

// A reader that has not moved holds the others back: a reader far ahead
// takes exactly the pieces it may run ahead of it, no more while it is
// watched, and the source is read no further, until the one behind goes.
TEST(ImageFanOutTest, AReaderFarAheadWaitsForTheSlowestUntilItGoes) {
    constexpr std::size_t kAhead = 2;
    const Bytes bytes = patternBytes(8 * kPiece);
    auto source = std::make_unique<CountingSource>(bytes);
    CountingSource& counted = *source;
    const auto fanOut = std::make_shared<ImageFanOut>(std::move(source), 2, nullptr, kAhead);
    std::unique_ptr<ImageSource> slow = fanOut->reader(1);

    ReadingThread fast(fanOut, fanOut->reader(0));
    ASSERT_TRUE(fast.waitUntilTaken(kAhead * kPiece)) << "held back before its limit, at " << fast.taken();
    EXPECT_FALSE(fast.takesMoreThanWithin(kAhead * kPiece, kWatched)) << "read on to " << fast.taken();
    EXPECT_EQ(counted.given(), kAhead * kPiece);

    slow.reset();
    ASSERT_TRUE(fast.finishedWithin(ReadingThread::kStuck)) << "still held back at " << fast.taken();
    EXPECT_TRUE(fast.got().bytes == bytes);
    EXPECT_EQ(fast.got().failure, std::nullopt);
}

// A reader that goes on its way through the image, while another is still
// reading and not yet held back, holds nobody back from then on: the other
// reads past the pieces it may run ahead of the place the first one left.
TEST(ImageFanOutTest, AReaderThatGoesWhileTheOtherReadsHoldsItNoLonger) {
    constexpr std::size_t kAhead = 2;
    const Bytes bytes = patternBytes(8 * kPiece);
    const auto fanOut = std::make_shared<ImageFanOut>(std::make_unique<CountingSource>(bytes), 2, nullptr, kAhead);
    std::unique_ptr<ImageSource> going = fanOut->reader(1);
    std::unique_ptr<ImageSource> staying = fanOut->reader(0);

    Bytes part(kPiece + kPiece / 2); // into its second piece; a read ends with its piece
    ASSERT_EQ(going->read(part).bytes, kPiece);
    ASSERT_EQ(going->read(std::span(part).subspan(kPiece)).bytes, kPiece / 2);
    Bytes first(kPiece);
    ASSERT_EQ(staying->read(first).bytes, kPiece);
    going.reset();

    ReadingThread rest(fanOut, std::move(staying));
    ASSERT_TRUE(rest.finishedWithin(ReadingThread::kStuck)) << "held back at " << rest.taken() << " bytes more";
    Bytes got = first;
    got.insert(got.end(), rest.got().bytes.begin(), rest.got().bytes.end());
    EXPECT_TRUE(got == bytes) << "got " << got.size() << " bytes";
}

// Going back to the first byte: while the first piece is kept (another
// reader has not moved), the reader reads the pieces again, the source read
// once all the same; once it is gone, the bytes afresh from a source of the
// reader's own, or, where they cannot be had again, a reader that says so
// and reads nothing. One thread: the image is within the pieces a reader
// may run ahead.
TEST(ImageFanOutTest, AReaderGoingBackReadsAgainWithoutHoldingTheOthers) {
    enum class Reopen { Bytes, Nothing, NoWay };
    struct Case {
        const char* name;
        std::size_t readers;
        std::size_t readBefore; // how far the reader reads before it goes back
        bool othersReadAll;     // the others read to the end first: the first piece is gone
        Reopen reopen;
        bool rewound;           // what going back says
        int reopened;           // how often the bytes were asked for afresh
        bool readAgain;         // the image read again after, or nothing
    };
    const Bytes bytes = patternBytes(5 * kPiece + 100);
    const std::size_t all = bytes.size();
    const Case cases[] = {
        {"within the first piece, the other still at it", 2, 1000, false, Reopen::Bytes, true, 0, true},
        {"at the end, the first piece gone", 2, all, true, Reopen::Bytes, true, 1, true},
        {"at the end, the bytes not to be had again", 1, all, false, Reopen::Nothing, false, 1, false},
        {"at the end, no way to have them again", 1, all, false, Reopen::NoWay, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<CountingSource>(bytes);
        CountingSource& counted = *source;
        int reopened = 0;
        ImageFanOut::Reopen reopen;
        if (c.reopen != Reopen::NoWay) {
            reopen = [&, gives = c.reopen == Reopen::Bytes]() -> std::unique_ptr<ImageSource> {
                ++reopened;
                if (!gives) return nullptr;
                return std::make_unique<CountingSource>(bytes);
            };
        }
        ImageFanOut fanOut(std::move(source), c.readers, reopen);
        std::vector<std::unique_ptr<ImageSource>> readers;
        for (std::size_t i = 0; i < c.readers; ++i) readers.push_back(fanOut.reader(i));
        ImageSource& reader = *readers[0];

        if (c.readBefore == all) {
            ASSERT_TRUE(readAll(reader, 65536).bytes == bytes);
        } else {
            Bytes before(c.readBefore);
            ASSERT_EQ(reader.read(before).bytes, before.size());
        }
        for (std::size_t i = 1; c.othersReadAll && i < c.readers; ++i) {
            ASSERT_TRUE(readAll(*readers[i], 65536).bytes == bytes) << "reader " << i;
        }

        EXPECT_EQ(reader.rewind(), c.rewound);
        EXPECT_EQ(reopened, c.reopened);
        const ReadAll again = readAll(reader, 700);
        EXPECT_TRUE(again.bytes == (c.readAgain ? bytes : Bytes{})) << "read " << again.bytes.size() << " bytes again";
        EXPECT_EQ(again.failure, std::nullopt);
        EXPECT_EQ(counted.given(), all) << "the fan-out's source was read more than once";
    }
}

// Bytes from memory that throw once, within the second piece, then read on
// as if nothing happened.
class ThrowingSource final : public ImageSource {
public:
    explicit ThrowingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    SourceRead read(std::span<std::uint8_t> into) override {
        if (position_ == kBreakAt && !broke_) {
            broke_ = true;
            throw std::runtime_error("the source broke");
        }
        const std::size_t end = broke_ ? bytes_.size() : kBreakAt;
        const std::size_t count = std::min(into.size(), end - position_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, into.begin());
        position_ += count;
        return {count, false, 0, 0};
    }
    bool rewind() override { return false; }

private:
    static constexpr std::size_t kBreakAt = kPiece + kPiece / 2;
    Bytes bytes_;
    std::size_t position_ = 0;
    bool broke_ = false;
};

// A source that throws after giving part of a piece: every reader, the one
// that met it among them, gets the same failure after the pieces before it,
// never the exception and never the bytes after the lost ones as if they
// followed on.
TEST(ImageFanOutTest, ASourceThatThrowsFailsEveryReaderAlike) {
    const Bytes bytes = patternBytes(3 * kPiece);
    ImageFanOut fanOut(std::make_unique<ThrowingSource>(bytes), 3, nullptr);
    std::vector<std::unique_ptr<ImageSource>> readers;
    for (std::size_t i = 0; i < 3; ++i) readers.push_back(fanOut.reader(i));
    std::vector<ReadAll> got(3);
    std::atomic<int> threw{0};
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < 3; ++i) {
            threads.emplace_back([&, i] {
                try {
                    got[i] = readAll(*readers[i], 4096);
                } catch (...) {
                    ++threw;
                }
            });
        }
    }
    EXPECT_EQ(threw, 0);
    const Bytes firstPiece(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kPiece));
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(got[i].failure) << "reader " << i << " took the lost piece for the image's end";
        EXPECT_EQ(*got[i].failure, EIO);
        EXPECT_TRUE(got[i].bytes == firstPiece) << "reader " << i << " got " << got[i].bytes.size() << " bytes";
    }
}

// A fan-out destroyed while a reader it handed out is alive ends the
// program there, rather than leaving the reader to read freed memory.
TEST(ImageFanOutDeathTest, OutlivedByAReaderEndsTheProgram) {
    EXPECT_DEATH(
        {
            auto fanOut = std::make_unique<ImageFanOut>(std::make_unique<CountingSource>(patternBytes(10)), 1, nullptr);
            std::unique_ptr<ImageSource> reader = fanOut->reader(0);
            fanOut.reset();
        },
        "");
    // Every reader gone first: nothing to say.
    auto fanOut = std::make_unique<ImageFanOut>(std::make_unique<CountingSource>(patternBytes(10)), 1, nullptr);
    fanOut->reader(0).reset();
    fanOut.reset();
}

} // namespace
