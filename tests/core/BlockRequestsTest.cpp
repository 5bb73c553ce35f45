// Blocks one at a time above, large aligned requests below: the requests the
// card is sent (their places, sizes and order), the bytes that arrive, and
// the block a failure is reported at.

#include "BlockRequests.h"
#include "FakeVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <set>
#include <string>
#include <vector>

namespace {

using card::BlockRead;
using card::kBlockSize;
using card::kRequestBytes;
constexpr std::uint64_t kMiB = 1024 * 1024;

// A card in memory that records every request it is sent.
class RecordingCard final : public card::RequestDevice {
public:
    explicit RecordingCard(std::uint64_t length) : bytes(length) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / kBlockSize * 7 + i);
    }

    card::RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        log.push_back("read " + place(offset, into.size()));
        aligned = aligned && reinterpret_cast<std::uintptr_t>(into.data()) % card::kRequestAlignment == 0;
        for (std::uint64_t at = offset; at < offset + into.size(); at += kBlockSize)
            if (unreadable.count(at / kBlockSize)) return {{BlockRead::Status::Error, 23}, 0};
        if (offset >= bytes.size() && !endReadsAsEmpty) return {{BlockRead::Status::EndOfVolume, 0}, 0};
        if (offset >= bytes.size()) return {{BlockRead::Status::Block, 0}, 0};
        const std::size_t got = std::min<std::uint64_t>(into.size(), bytes.size() - offset);
        std::memcpy(into.data(), bytes.data() + offset, got);
        return {{BlockRead::Status::Block, 0}, got};
    }

    card::BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        log.push_back("write " + place(offset, from.size()));
        aligned = aligned && reinterpret_cast<std::uintptr_t>(from.data()) % card::kRequestAlignment == 0;
        if (refusedWrites.count(offset)) return {false, 1117};
        std::memcpy(bytes.data() + offset, from.data(), from.size());
        return {true, 0};
    }

    long flush() override {
        log.push_back("flush");
        return 0;
    }

    long earlyEndErrorNumber() const override { return 38; }

    // "first block +blocks"
    static std::string place(std::uint64_t offset, std::size_t size) {
        return std::to_string(offset / kBlockSize) + " +" + std::to_string(size / kBlockSize);
    }

    std::vector<std::uint8_t> bytes;
    std::vector<std::string> log;
    std::set<std::uint64_t> unreadable;  // block numbers
    std::set<std::uint64_t> refusedWrites; // request offsets
    bool endReadsAsEmpty = false; // past its bytes a read succeeds with nothing, rather than failing as the end
    bool aligned = true;
};

std::vector<std::uint8_t> readAll(card::BlockRequests& requests, BlockRead& end) {
    std::vector<std::uint8_t> bytes;
    card::Block block{};
    for (;;) {
        end = requests.readBlock(block);
        if (end.status != BlockRead::Status::Block) return bytes;
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
}

struct ReadCase {
    const char* name;
    std::uint64_t cardBytes;
    bool lengthKnown;
    std::vector<std::string> requests;
};

// Requests of a MiB each, the last one ending at the card's end, which need
// not be a whole MiB; a card whose length the system does not tell ends at
// the first read that comes up short.
TEST(BlockRequestsRead, ReadsTheWholeCardInMiBRequests) {
    const std::vector<ReadCase> cases{
        {"two and a half MiB and three blocks", 2 * kMiB + kMiB / 2 + 3 * kBlockSize, true,
         {"read 0 +2048", "read 2048 +2048", "read 4096 +1027"}},
        {"one MiB", kMiB, true, {"read 0 +2048"}},
        {"a block", kBlockSize, true, {"read 0 +1"}},
        {"nothing", 0, true, {}},
        {"length untold", kMiB + 2 * kBlockSize, false, {"read 0 +2048", "read 2048 +2048"}},
        // The request beyond the end fails, and is asked block by block
        // whether any of it can be read.
        {"length untold, a whole MiB", kMiB, false, {"read 0 +2048", "read 2048 +2048", "read 2048 +1"}},
        {"a part block at the end", 2 * kBlockSize + 100, true, {"read 0 +2"}},
    };
    for (const ReadCase& c : cases) {
        RecordingCard cardBytes(c.cardBytes);
        card::BlockRequests requests(cardBytes, c.lengthKnown ? std::optional(c.cardBytes) : std::nullopt);
        BlockRead end;
        const std::vector<std::uint8_t> read = readAll(requests, end);
        EXPECT_EQ(end.status, BlockRead::Status::EndOfVolume) << c.name;
        const std::size_t wholeBlocks = c.cardBytes / kBlockSize * kBlockSize;
        EXPECT_EQ(read, std::vector<std::uint8_t>(cardBytes.bytes.begin(), cardBytes.bytes.begin() + wholeBlocks))
            << c.name;
        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
        EXPECT_TRUE(cardBytes.aligned) << c.name;
        // Past the end it stays the end.
        card::Block block{};
        EXPECT_EQ(requests.readBlock(block).status, BlockRead::Status::EndOfVolume) << c.name;
    }
}

// A request that fails is read again block by block: every block before the
// bad one arrives, and the failure is reported at the bad block itself.
TEST(BlockRequestsRead, AFailedRequestNamesTheBlockThatCannotBeRead) {
    const std::vector<std::uint64_t> badBlocks{0, 1, 2047, 2048, 3000};
    for (const std::uint64_t bad : badBlocks) {
        RecordingCard cardBytes(4 * kMiB);
        cardBytes.unreadable = {bad};
        card::BlockRequests requests(cardBytes, 4 * kMiB);
        BlockRead end;
        const std::vector<std::uint8_t> read = readAll(requests, end);
        EXPECT_EQ(end.status, BlockRead::Status::Error) << bad;
        EXPECT_EQ(end.errorNumber, 23) << bad;
        ASSERT_EQ(read.size(), bad * kBlockSize) << bad;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), cardBytes.bytes.begin())) << bad;
        // The request, then its blocks one by one up to the bad one.
        const std::uint64_t requestStart = bad / 2048 * 2048;
        const std::size_t requestsBefore = static_cast<std::size_t>(requestStart / 2048);
        EXPECT_EQ(cardBytes.log.size(), requestsBefore + 1 + (bad - requestStart) + 1) << bad;
        EXPECT_EQ(cardBytes.log.back(), "read " + RecordingCard::place(bad * kBlockSize, kBlockSize)) << bad;
    }
}

// A card pulled from its reader ends before the length the system told at
// the start: the blocks it still gave arrive, and the first one lost is a
// read failure, not the end of an image that would then be called done.
TEST(BlockRequestsRead, ACardThatEndsBeforeItsLengthFailsAtTheFirstLostBlock) {
    struct Case {
        const char* name;
        std::uint64_t bytesLeft; // what the card still gives
        bool endReadsAsEmpty;
        std::uint64_t firstLostBlock;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases{
        {"short in the middle of a request", kMiB + 3 * kBlockSize, false, 2051,
         {"read 0 +2048", "read 2048 +2048", "read 2048 +1", "read 2049 +1", "read 2050 +1", "read 2051 +1"}},
        {"a part block", 2 * kBlockSize + 100, false, 2, {"read 0 +2048", "read 0 +1", "read 1 +1", "read 2 +1"}},
        {"an empty request", kMiB, true, 2048, {"read 0 +2048", "read 2048 +2048", "read 2048 +1"}},
        {"a request told as the end", kMiB, false, 2048, {"read 0 +2048", "read 2048 +2048", "read 2048 +1"}},
        {"nothing from the start", 0, true, 0, {"read 0 +2048", "read 0 +1"}},
    };
    for (const Case& c : cases) {
        RecordingCard cardBytes(c.bytesLeft);
        cardBytes.endReadsAsEmpty = c.endReadsAsEmpty;
        card::BlockRequests requests(cardBytes, 4 * kMiB);
        BlockRead end;
        const std::vector<std::uint8_t> read = readAll(requests, end);
        EXPECT_EQ(end.status, BlockRead::Status::Error) << c.name;
        EXPECT_EQ(end.errorNumber, 38) << c.name;
        ASSERT_EQ(read.size(), c.firstLostBlock * kBlockSize) << c.name;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), cardBytes.bytes.begin())) << c.name;
        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
    }
}

TEST(BlockRequestsRead, AFailureIsToldOnceAndTheNextReadAsksTheCardAgain) {
    RecordingCard cardBytes(kMiB);
    cardBytes.unreadable = {5};
    card::BlockRequests requests(cardBytes, kMiB);
    card::Block block{};
    for (int b = 0; b < 5; ++b) ASSERT_EQ(requests.readBlock(block).status, BlockRead::Status::Block);
    EXPECT_EQ(requests.readBlock(block).status, BlockRead::Status::Error);
    cardBytes.unreadable.clear(); // the reader got it the second time
    ASSERT_EQ(requests.readBlock(block).status, BlockRead::Status::Block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), cardBytes.bytes.begin() + 5 * kBlockSize));
}

struct WriteCase {
    const char* name;
    std::uint64_t imageBytes;
    std::vector<std::string> requests; // in the order the card is sent them
};

// Written behind in MiB requests, in order, the last part request at the flush.
TEST(BlockRequestsWrite, WritesInMiBRequests) {
    const std::vector<WriteCase> cases{
        {"three MiB and a half", 3 * kMiB + kMiB / 2,
         {"write 0 +2048", "write 2048 +2048", "write 4096 +2048", "write 6144 +1024", "flush"}},
        {"two MiB", 2 * kMiB, {"write 0 +2048", "write 2048 +2048", "flush"}},
        {"less than a MiB", 3 * kBlockSize, {"write 0 +3", "flush"}},
        {"nothing", 0, {"flush"}},
    };
    for (const WriteCase& c : cases) {
        RecordingCard cardBytes(4 * kMiB);
        const std::vector<std::uint8_t> before = cardBytes.bytes;
        std::vector<std::uint8_t> image(c.imageBytes);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
        {
            card::BlockRequests requests(cardBytes, 4 * kMiB);
            card::Block block{};
            for (std::size_t at = 0; at < image.size(); at += kBlockSize) {
                std::memcpy(block.data(), image.data() + at, kBlockSize);
                ASSERT_TRUE(requests.writeBlock(block).ok) << c.name;
            }
            EXPECT_EQ(requests.flush(), 0) << c.name;
        }
        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
        EXPECT_TRUE(cardBytes.aligned) << c.name;
        EXPECT_EQ(cardBytes.bytes, cardtest::cardAfterWrite(before, image)) << c.name;
    }
}

// The block that completes a refused request reports it; the last, part
// request is refused at the flush.
TEST(BlockRequestsWrite, ARefusedRequestIsReportedWithinARequestOfItsBlock) {
    struct Case {
        std::uint64_t refusedAt;
        std::size_t reportedAtBlock; // the block whose write fails, or the flush (SIZE_MAX)
    };
    for (const Case c : {Case{0, 2047}, Case{kMiB, 4095}, Case{2 * kMiB, 6143}, Case{3 * kMiB, SIZE_MAX}}) {
        RecordingCard cardBytes(4 * kMiB);
        cardBytes.refusedWrites = {c.refusedAt};
        card::BlockRequests requests(cardBytes, 4 * kMiB);
        std::size_t failedAt = SIZE_MAX;
        const card::Block block = cardtest::patternBlock(3);
        for (std::size_t b = 0; b < 8192 - 1; ++b) {
            const card::BlockWrite written = requests.writeBlock(block);
            if (!written.ok) {
                EXPECT_EQ(written.errorNumber, 1117);
                failedAt = b;
                break;
            }
        }
        EXPECT_EQ(failedAt, c.reportedAtBlock) << c.refusedAt;
        if (failedAt == SIZE_MAX) {
            EXPECT_EQ(requests.flush(), 1117);
        }
    }
}

// A write that ends in a failure still leaves on the card what was taken
// before it and waits.
TEST(BlockRequestsWrite, WhatWaitsIsWrittenOutAfterAFailure) {
    RecordingCard cardBytes(4 * kMiB);
    cardBytes.refusedWrites = {kMiB};
    card::BlockRequests requests(cardBytes, 4 * kMiB);
    const card::Block block = cardtest::patternBlock(9);
    std::size_t b = 0;
    while (requests.writeBlock(block).ok) ++b;
    ASSERT_EQ(b, 2 * 2048 - 1);
    ASSERT_TRUE(requests.writeBlock(block).ok) << "the next request's first block";
    requests.writeOutRemaining();
    const std::vector<std::string> expected{"write 0 +2048", "write 2048 +2048", "write 4096 +1"};
    EXPECT_EQ(cardBytes.log, expected);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), cardBytes.bytes.begin() + 4096 * kBlockSize));
}

// The card's start, written out of the order: what waits goes first, then
// the start in one request, then the flush; the next block follows it.
TEST(BlockRequestsWrite, AWriteAtAPlaceGoesAfterWhatWaitsAndIsFlushed) {
    RecordingCard cardBytes(4 * kMiB);
    card::BlockRequests requests(cardBytes, 4 * kMiB);
    struct alignas(card::kRequestAlignment) Start {
        std::array<std::uint8_t, kMiB> bytes{};
    };
    const auto start = std::make_unique<Start>();
    start->bytes.fill(0x77);
    ASSERT_EQ(requests.writeAt(0, start->bytes), 0);
    const card::Block block = cardtest::patternBlock(10);
    for (int b = 0; b < 3; ++b) ASSERT_TRUE(requests.writeBlock(block).ok);
    ASSERT_EQ(requests.writeAt(0, std::span(start->bytes).first(kBlockSize)), 0);
    const std::vector<std::string> expected{"write 0 +2048", "flush", "write 2048 +3", "write 0 +1", "flush"};
    EXPECT_EQ(cardBytes.log, expected);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), cardBytes.bytes.begin() + 2048 * kBlockSize));
}

} // namespace
