// One image's bytes read once for several readers in threads of their own:
// every reader gets every byte and the source's failure in its place, the
// source is read once, a reader far ahead waits for the slowest one still
// reading, and one that goes, or goes back to its first byte, holds nobody back.

#include "core/image/ImageFanOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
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

// A reader that has not moved holds the others back: the source is not read
// further than the pieces they may run ahead of it, until it goes.
TEST(ImageFanOutTest, AReaderFarAheadWaitsForTheSlowestUntilItGoes) {
    constexpr std::size_t kAhead = 2;
    const Bytes bytes = patternBytes(8 * kPiece);
    auto source = std::make_unique<CountingSource>(bytes);
    CountingSource& counted = *source;
    ImageFanOut fanOut(std::move(source), 2, nullptr, kAhead);
    std::unique_ptr<ImageSource> fast = fanOut.reader(0);
    std::unique_ptr<ImageSource> slow = fanOut.reader(1);

    ReadAll got;
    std::jthread reading([&] { got = readAll(*fast, 4096); });
    counted.waitUntilGiven(kAhead * kPiece);
    // Were the fast reader not held back, it would have read on by now (it
    // takes microseconds a piece); the source would then have given more.
    std::this_thread::yield();
    EXPECT_EQ(counted.given(), kAhead * kPiece);
    slow.reset();
    reading.join();
    EXPECT_TRUE(got.bytes == bytes);
}

// A reader going back to its first byte reads the pieces again while they
// are kept; once they are gone, it reads the bytes afresh on its own, and
// the others go on without it. One thread: the image is within the pieces a
// reader may run ahead.
TEST(ImageFanOutTest, AReaderGoingBackReadsAgainWithoutHoldingTheOthers) {
    const Bytes bytes = patternBytes(5 * kPiece + 100);
    int reopened = 0;
    ImageFanOut fanOut(std::make_unique<CountingSource>(bytes), 2,
                       [&]() -> std::unique_ptr<ImageSource> {
                           ++reopened;
                           return std::make_unique<CountingSource>(bytes);
                       });
    std::unique_ptr<ImageSource> first = fanOut.reader(0);
    std::unique_ptr<ImageSource> second = fanOut.reader(1);

    // Within the first piece, with the other reader still at it: the kept piece.
    Bytes start(1000);
    ASSERT_EQ(first->read(start).bytes, start.size());
    ASSERT_TRUE(first->rewind());
    EXPECT_TRUE(readAll(*first, 700).bytes == bytes);
    EXPECT_EQ(reopened, 0);

    // Both at the end, the first piece gone: the bytes afresh.
    EXPECT_TRUE(readAll(*second, 65536).bytes == bytes);
    ASSERT_TRUE(first->rewind());
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(readAll(*first, 4096).bytes == bytes);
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

// A source that throws after giving part of a piece: the reader that met it
// gets the exception, every other one a failure after the pieces before it,
// never the bytes after the lost ones as if they followed on.
TEST(ImageFanOutTest, ASourceThatThrowsFailsEveryReader) {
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
                } catch (const std::runtime_error&) {
                    ++threw;
                    got[i].failure = -1;
                }
            });
        }
    }
    EXPECT_EQ(threw, 1);
    const Bytes firstPiece(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kPiece));
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(got[i].failure) << "reader " << i << " took the lost piece for the image's end";
        if (*got[i].failure == -1) continue;
        EXPECT_EQ(*got[i].failure, EIO);
        EXPECT_TRUE(got[i].bytes == firstPiece) << "reader " << i << " got " << got[i].bytes.size() << " bytes";
    }
}

TEST(ImageFanOutTest, AReaderThatCannotReadAgainSaysSo) {
    const Bytes bytes = patternBytes(4 * kPiece);
    ImageFanOut fanOut(std::make_unique<CountingSource>(bytes), 1, [] { return std::unique_ptr<ImageSource>(); });
    std::unique_ptr<ImageSource> reader = fanOut.reader(0);
    ASSERT_TRUE(readAll(*reader, 4096).bytes == bytes);
    EXPECT_FALSE(reader->rewind());
    Bytes after(10);
    EXPECT_EQ(reader->read(after).bytes, 0u);
}

} // namespace
