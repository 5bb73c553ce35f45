// Blocks one at a time above, large aligned requests below: the requests the
// card is sent (their places, sizes and order), the bytes that arrive, and
// the block a failure is reported at.

#include "core/card/BlockRequests.h"
#include "tests/support/FakeVolume.h"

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

// What Windows answers to a request that is not whole sectors at a whole
// sector's place.
constexpr long kInvalidParameter = 87;

bool isPageAligned(const void* memory) {
    return reinterpret_cast<std::uintptr_t>(memory) % card::kRequestAlignment == 0;
}

// A card in memory that records every request it is sent, and refuses, as an
// uncached raw disk does, any that is not whole sectors.
class RecordingCard final : public card::RequestDevice {
public:
    explicit RecordingCard(std::uint64_t length, std::size_t sectorBytes = kBlockSize)
        : bytes(length), sectorBytes(sectorBytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / kBlockSize * 7 + i);
    }

    card::RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        log.push_back("read " + place(offset, into.size()));
        aligned = aligned && isPageAligned(into.data());
        lastReadMemory = into.data();
        if (!wholeSectors(offset, into.size())) return {{BlockRead::Status::Error, kInvalidParameter}, 0};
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
        aligned = aligned && isPageAligned(from.data());
        writeMemory.push_back(from.data());
        if (!wholeSectors(offset, from.size())) return {false, kInvalidParameter};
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

    bool wholeSectors(std::uint64_t offset, std::size_t size) const {
        return offset % sectorBytes == 0 && size % sectorBytes == 0;
    }

    std::vector<std::uint8_t> bytes;
    std::size_t sectorBytes;
    std::vector<std::string> log;
    std::set<std::uint64_t> unreadable;  // block numbers
    std::set<std::uint64_t> refusedWrites; // request offsets
    bool endReadsAsEmpty = false; // past its bytes a read succeeds with nothing, rather than failing as the end
    bool aligned = true;
    const std::uint8_t* lastReadMemory = nullptr;
    std::vector<const std::uint8_t*> writeMemory; // where each write's bytes lay
};

// Memory as the transfers hold it, aligned to a page.
struct alignas(card::kRequestAlignment) Pages {
    std::array<std::uint8_t, 64 * kBlockSize> bytes{};
};

std::vector<std::uint8_t> blocksOf(const std::vector<std::uint8_t>& bytes, std::uint64_t firstBlock,
                                   std::size_t count) {
    const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(firstBlock * kBlockSize);
    return {start, start + static_cast<std::ptrdiff_t>(count * kBlockSize)};
}

// How a test reads the card: a block at a time, or pieces of more blocks,
// in memory aligned as requests are (read into straight) or not (copied
// out of the read ahead).
struct Pieces {
    std::size_t blocks;
    bool aligned;
};
std::string describe(const Pieces& pieces) {
    return "pieces of " + std::to_string(pieces.blocks) + " blocks" + (pieces.aligned ? ", aligned" : "");
}

// Read a block at a time and in pieces of every kind: the same blocks, the
// same requests, the same end.
constexpr Pieces kPieceKinds[] = {{1, false}, {1000, false}, {4096, false}, {2048, true}, {4096, true}};

// The card read to its end or failure, a block at a time, or, for a piece
// of more blocks, as many as each call gives: the dump reads so.
std::vector<std::uint8_t> readAll(card::BlockRequests& requests, BlockRead& end, Pieces pieces = {1, false}) {
    struct alignas(card::kRequestAlignment) Aligned {
        std::array<card::Block, 4096> blocks;
    };
    const auto aligned = std::make_unique<Aligned>();
    std::vector<card::Block> unaligned(pieces.aligned ? 0 : pieces.blocks + 1);
    // One block in: a vector's memory might happen to lie on a page.
    const std::span<card::Block> piece = pieces.aligned ? std::span(aligned->blocks).first(pieces.blocks)
                                                        : std::span(unaligned).subspan(1);
    std::vector<std::uint8_t> bytes;
    for (;;) {
        std::size_t arrived = 0;
        if (pieces.blocks == 1) {
            end = requests.readBlock(piece.front());
            arrived = end.status == BlockRead::Status::Block ? 1 : 0;
        } else {
            const card::BlocksRead read = requests.readBlocks(piece);
            end = read.stop;
            arrived = read.blocks;
        }
        for (std::size_t b = 0; b < arrived; ++b) bytes.insert(bytes.end(), piece[b].begin(), piece[b].end());
        if (end.status != BlockRead::Status::Block) return bytes;
    }
}

struct ReadCase {
    const char* name;
    std::size_t sectorBytes;
    std::uint64_t cardBytes;
    bool lengthKnown;
    std::vector<std::string> requests;
};

// Requests of a MiB each, the last one ending at the card's end, which need
// not be a whole MiB; a card whose length the system does not tell ends at
// the first read that comes up short. Whatever the sector, no request splits
// one, and what lies beyond the last whole sector cannot be read.
TEST(BlockRequestsRead, ReadsTheWholeCardInMiBRequests) {
    const std::vector<ReadCase> cases{
        {"two and a half MiB and three blocks", 512, 2 * kMiB + kMiB / 2 + 3 * kBlockSize, true,
         {"read 0 +2048", "read 2048 +2048", "read 4096 +1027"}},
        {"one MiB", 512, kMiB, true, {"read 0 +2048"}},
        {"a block", 512, kBlockSize, true, {"read 0 +1"}},
        {"nothing", 512, 0, true, {}},
        {"length untold", 512, kMiB + 2 * kBlockSize, false, {"read 0 +2048", "read 2048 +2048"}},
        // The request beyond the end fails, and is asked sector by sector
        // whether any of it can be read.
        {"length untold, a whole MiB", 512, kMiB, false, {"read 0 +2048", "read 2048 +2048", "read 2048 +1"}},
        {"a part block at the end", 512, 2 * kBlockSize + 100, true, {"read 0 +2"}},
        {"2 KiB sectors, two and a half MiB and three sectors", 2048, 2 * kMiB + kMiB / 2 + 3 * 2048, true,
         {"read 0 +2048", "read 2048 +2048", "read 4096 +1036"}},
        {"4 KiB sectors, two and a half MiB and three sectors", 4096, 2 * kMiB + kMiB / 2 + 3 * 4096, true,
         {"read 0 +2048", "read 2048 +2048", "read 4096 +1048"}},
        {"4 KiB sectors, a sector", 4096, 4096, true, {"read 0 +8"}},
        {"2 KiB sectors, length untold", 2048, kMiB + 2 * 2048, false, {"read 0 +2048", "read 2048 +2048"}},
        {"4 KiB sectors, length untold, a whole MiB", 4096, kMiB, false,
         {"read 0 +2048", "read 2048 +2048", "read 2048 +8"}},
        {"4 KiB sectors, part of a sector at the end", 4096, 2 * 4096 + 3 * kBlockSize, true, {"read 0 +16"}},
    };
    for (const Pieces& pieces : kPieceKinds)
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(describe(pieces));
        RecordingCard cardBytes(c.cardBytes, c.sectorBytes);
        card::BlockRequests requests(cardBytes, c.lengthKnown ? std::optional(c.cardBytes) : std::nullopt,
                                     kRequestBytes, c.sectorBytes);
        BlockRead end;
        const std::vector<std::uint8_t> read = readAll(requests, end, pieces);
        EXPECT_EQ(end.status, BlockRead::Status::EndOfVolume) << c.name;
        const std::size_t wholeSectors = c.cardBytes / c.sectorBytes * c.sectorBytes;
        EXPECT_EQ(read, std::vector<std::uint8_t>(cardBytes.bytes.begin(), cardBytes.bytes.begin() + wholeSectors))
            << c.name;
        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
        EXPECT_TRUE(cardBytes.aligned) << c.name;
        // Past the end it stays the end.
        card::Block block{};
        EXPECT_EQ(requests.readBlock(block).status, BlockRead::Status::EndOfVolume) << c.name;
    }
}

// A request that fails is read again sector by sector: every block before
// the bad sector arrives, and the failure is reported at the bad sector's
// first block, the nearest the card can name.
TEST(BlockRequestsRead, AFailedRequestNamesTheSectorThatCannotBeRead) {
    struct Case {
        std::size_t sectorBytes;
        std::uint64_t badBlock;
        std::uint64_t reportedBlock;
    };
    const std::vector<Case> cases{
        {512, 0, 0},  {512, 1, 1},       {512, 2047, 2047},  {512, 2048, 2048}, {512, 3000, 3000},
        {2048, 7, 4}, {2048, 2051, 2048}, {2048, 3002, 3000},
        {4096, 7, 0}, {4096, 2047, 2040}, {4096, 2048, 2048}, {4096, 3003, 3000},
    };
    for (const Pieces& pieces : kPieceKinds)
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.sectorBytes) + "-byte sectors, block " + std::to_string(c.badBlock) +
                                 ", " + describe(pieces);
        RecordingCard cardBytes(4 * kMiB, c.sectorBytes);
        cardBytes.unreadable = {c.badBlock};
        card::BlockRequests requests(cardBytes, 4 * kMiB, kRequestBytes, c.sectorBytes);
        BlockRead end;
        const std::vector<std::uint8_t> read = readAll(requests, end, pieces);
        EXPECT_EQ(end.status, BlockRead::Status::Error) << name;
        EXPECT_EQ(end.errorNumber, 23) << name;
        ASSERT_EQ(read.size(), c.reportedBlock * kBlockSize) << name;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), cardBytes.bytes.begin())) << name;
        // The request, then its sectors one by one up to the bad one.
        const std::uint64_t blocksPerSector = c.sectorBytes / kBlockSize;
        const std::uint64_t requestStart = c.badBlock / 2048 * 2048;
        const std::size_t requestsBefore = static_cast<std::size_t>(requestStart / 2048);
        const auto sectorsAsked = static_cast<std::size_t>((c.reportedBlock - requestStart) / blocksPerSector + 1);
        EXPECT_EQ(cardBytes.log.size(), requestsBefore + 1 + sectorsAsked) << name;
        EXPECT_EQ(cardBytes.log.back(), "read " + RecordingCard::place(c.reportedBlock * kBlockSize, c.sectorBytes))
            << name;
        EXPECT_TRUE(cardBytes.aligned) << name;
    }
}

// A card pulled from its reader ends before the length the system told at
// the start: the blocks it still gave arrive, and the first one lost is a
// read failure, not the end of an image that would then be called done.
TEST(BlockRequestsRead, ACardThatEndsBeforeItsLengthFailsAtTheFirstLostBlock) {
    struct Case {
        const char* name;
        std::size_t sectorBytes;
        std::uint64_t bytesLeft; // what the card still gives
        bool endReadsAsEmpty;
        std::uint64_t firstLostBlock;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases{
        {"short in the middle of a request", 512, kMiB + 3 * kBlockSize, false, 2051,
         {"read 0 +2048", "read 2048 +2048", "read 2048 +1", "read 2049 +1", "read 2050 +1", "read 2051 +1"}},
        {"a part block", 512, 2 * kBlockSize + 100, false, 2,
         {"read 0 +2048", "read 0 +1", "read 1 +1", "read 2 +1"}},
        {"an empty request", 512, kMiB, true, 2048, {"read 0 +2048", "read 2048 +2048", "read 2048 +1"}},
        {"a request told as the end", 512, kMiB, false, 2048, {"read 0 +2048", "read 2048 +2048", "read 2048 +1"}},
        {"nothing from the start", 512, 0, true, 0, {"read 0 +2048", "read 0 +1"}},
        // A sector that comes in part is lost whole.
        {"4 KiB sectors, short in the middle of a request", 4096, kMiB + 3 * kBlockSize, false, 2048,
         {"read 0 +2048", "read 2048 +2048", "read 2048 +8"}},
        {"2 KiB sectors, short after a sector", 2048, kMiB + 2048 + 3 * kBlockSize, false, 2052,
         {"read 0 +2048", "read 2048 +2048", "read 2048 +4", "read 2052 +4"}},
        {"4 KiB sectors, a request told as the end", 4096, kMiB, false, 2048,
         {"read 0 +2048", "read 2048 +2048", "read 2048 +8"}},
        {"4 KiB sectors, nothing from the start", 4096, 0, true, 0, {"read 0 +2048", "read 0 +8"}},
    };
    for (const Pieces& pieces : kPieceKinds)
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(pieces));
        RecordingCard cardBytes(c.bytesLeft, c.sectorBytes);
        cardBytes.endReadsAsEmpty = c.endReadsAsEmpty;
        card::BlockRequests requests(cardBytes, 4 * kMiB, kRequestBytes, c.sectorBytes);
        BlockRead end;
        const std::vector<std::uint8_t> read = readAll(requests, end, pieces);
        EXPECT_EQ(end.status, BlockRead::Status::Error) << c.name;
        EXPECT_EQ(end.errorNumber, 38) << c.name;
        ASSERT_EQ(read.size(), c.firstLostBlock * kBlockSize) << c.name;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), cardBytes.bytes.begin())) << c.name;
        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
    }
}

TEST(BlockRequestsRead, AFailureIsToldOnceAndTheNextReadAsksTheCardAgain) {
    struct Case {
        std::size_t sectorBytes;
        std::uint64_t failedAtBlock; // of block 5 unreadable
    };
    for (const Case c : {Case{512, 5}, Case{4096, 0}}) {
        RecordingCard cardBytes(kMiB, c.sectorBytes);
        cardBytes.unreadable = {5};
        card::BlockRequests requests(cardBytes, kMiB, kRequestBytes, c.sectorBytes);
        card::Block block{};
        for (std::uint64_t b = 0; b < c.failedAtBlock; ++b)
            ASSERT_EQ(requests.readBlock(block).status, BlockRead::Status::Block) << c.sectorBytes;
        EXPECT_EQ(requests.readBlock(block).errorNumber, 23) << c.sectorBytes;
        cardBytes.unreadable.clear(); // the reader got it the second time
        ASSERT_EQ(requests.readBlock(block).status, BlockRead::Status::Block) << c.sectorBytes;
        EXPECT_TRUE(std::equal(block.begin(), block.end(), cardBytes.bytes.begin() + c.failedAtBlock * kBlockSize))
            << c.sectorBytes;
    }
}

// Written a block at a time and in pieces of every kind: pieces of a request
// or more in aligned memory go straight; a piece of 3000 blocks mixes both.
constexpr Pieces kWritePieceKinds[] = {{1, false},   {1000, false}, {4096, false},
                                       {2048, true}, {4096, true},  {3000, true}};

// What a write hands over: pieces of blocks in memory aligned as requests
// are, or a block off it, so that it is surely not.
struct alignas(card::kRequestAlignment) WriteMemory {
    std::array<card::Block, 4096 + 1> blocks;
    std::span<card::Block> piece(Pieces pieces) {
        return std::span(blocks).subspan(pieces.aligned ? 0 : 1, pieces.blocks);
    }
};

// `image` (whole blocks) taken a block at a time, or a piece a call, each
// piece copied into `memory` first as the write reads it from its file.
// How many blocks were taken before the one whose write failed, and its
// failure.
card::BlocksWritten writeAll(card::BlockRequests& requests, const std::vector<std::uint8_t>& image,
                             Pieces pieces = {1, false}) {
    const auto memory = std::make_unique<WriteMemory>();
    const std::span<card::Block> piece = memory->piece(pieces);
    const std::size_t blocks = image.size() / kBlockSize;
    for (std::size_t first = 0; first < blocks; first += pieces.blocks) {
        const std::size_t count = std::min(pieces.blocks, blocks - first);
        std::memcpy(piece.data(), image.data() + first * kBlockSize, count * kBlockSize);
        if (pieces.blocks == 1) {
            const card::BlockWrite written = requests.writeBlock(piece.front());
            if (!written.ok) return {first, written};
            continue;
        }
        const card::BlocksWritten written = requests.writeBlocks(piece.first(count));
        if (!written.stop.ok) return {first + written.blocks, written.stop};
        EXPECT_EQ(written.blocks, count) << "a write that did not fail took fewer than it was given";
    }
    return {blocks, {true, 0}};
}

std::vector<std::uint8_t> imageBytes(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
    return image;
}

struct WriteCase {
    const char* name;
    std::size_t sectorBytes;
    std::uint64_t imageBytes;
    std::vector<std::string> requests; // in the order the card is sent them
};

// Written behind in MiB requests, in order, the last part request at the
// flush. An image that ends within a sector ends on the card in the same
// place: the rest of its last sector is read and written again as it was.
TEST(BlockRequestsWrite, WritesInMiBRequests) {
    const std::vector<WriteCase> cases{
        {"three MiB and a half", 512, 3 * kMiB + kMiB / 2,
         {"write 0 +2048", "write 2048 +2048", "write 4096 +2048", "write 6144 +1024", "flush"}},
        {"two MiB", 512, 2 * kMiB, {"write 0 +2048", "write 2048 +2048", "flush"}},
        {"less than a MiB", 512, 3 * kBlockSize, {"write 0 +3", "flush"}},
        {"nothing", 512, 0, {"flush"}},
        {"4 KiB sectors, three MiB and a half", 4096, 3 * kMiB + kMiB / 2,
         {"write 0 +2048", "write 2048 +2048", "write 4096 +2048", "write 6144 +1024", "flush"}},
        {"4 KiB sectors, two MiB and three blocks", 4096, 2 * kMiB + 3 * kBlockSize,
         {"write 0 +2048", "write 2048 +2048", "read 4096 +8", "write 4096 +8", "flush"}},
        {"2 KiB sectors, two MiB and three blocks", 2048, 2 * kMiB + 3 * kBlockSize,
         {"write 0 +2048", "write 2048 +2048", "read 4096 +4", "write 4096 +4", "flush"}},
        {"4 KiB sectors, three blocks", 4096, 3 * kBlockSize, {"read 0 +8", "write 0 +8", "flush"}},
        {"4 KiB sectors, a sector and three blocks", 4096, 11 * kBlockSize, {"read 8 +8", "write 0 +16", "flush"}},
    };
    for (const Pieces& pieces : kWritePieceKinds)
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(describe(pieces));
        RecordingCard cardBytes(4 * kMiB, c.sectorBytes);
        const std::vector<std::uint8_t> before = cardBytes.bytes;
        const std::vector<std::uint8_t> image = imageBytes(c.imageBytes);
        {
            card::BlockRequests requests(cardBytes, 4 * kMiB, kRequestBytes, c.sectorBytes);
            const card::BlocksWritten written = writeAll(requests, image, pieces);
            ASSERT_TRUE(written.stop.ok) << c.name << ": failed at block " << written.blocks;
            EXPECT_EQ(requests.flush(), 0) << c.name;
        }
        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
        EXPECT_TRUE(cardBytes.aligned) << c.name;
        EXPECT_EQ(cardBytes.bytes, cardtest::cardAfterWrite(before, image)) << c.name;
    }
}

// A whole request in the caller's memory, aligned as requests are, at a
// request's start with nothing waiting, is written from that memory; any
// other blocks are copied behind, a run at a time, and written from there.
TEST(BlockRequestsWrite, AWholeRequestInAlignedMemoryIsWrittenFromIt) {
    constexpr std::ptrdiff_t kCopied = -1;
    struct Case {
        const char* name;
        std::size_t blocksBefore; // taken a block at a time first
        std::size_t pieceBlocks;
        bool aligned;
        std::vector<std::string> requests;
        std::vector<std::ptrdiff_t> writtenFrom; // each write's first block in the piece, or kCopied
    };
    const std::vector<Case> cases{
        {"two requests", 0, 4096, true, {"write 0 +2048", "write 2048 +2048", "flush"}, {0, 2048}},
        {"two requests and a block", 0, 4097, true,
         {"write 0 +2048", "write 2048 +2048", "write 4096 +1", "flush"}, {0, 2048, kCopied}},
        {"off the page", 0, 4096, false, {"write 0 +2048", "write 2048 +2048", "flush"}, {kCopied, kCopied}},
        {"a block short of a request", 0, 2047, true, {"write 0 +2047", "flush"}, {kCopied}},
        // The rest of the first request fills what waits; the next request
        // starts on a page of the piece.
        {"after 8 blocks waiting", 8, 4096, true,
         {"write 0 +2048", "write 2048 +2048", "write 4096 +8", "flush"}, {kCopied, 2040, kCopied}},
        // ... or off one: copied.
        {"after 3 blocks waiting", 3, 4096, true,
         {"write 0 +2048", "write 2048 +2048", "write 4096 +3", "flush"}, {kCopied, kCopied, kCopied}},
    };
    for (const Case& c : cases) {
        RecordingCard cardBytes(4 * kMiB);
        const std::vector<std::uint8_t> before = cardBytes.bytes;
        const std::vector<std::uint8_t> image = imageBytes((c.blocksBefore + c.pieceBlocks) * kBlockSize);
        card::BlockRequests requests(cardBytes, 4 * kMiB);
        const std::span<const std::uint8_t> first(image.data(), c.blocksBefore * kBlockSize);
        card::Block block{};
        for (std::size_t at = 0; at < first.size(); at += kBlockSize) {
            std::memcpy(block.data(), first.data() + at, kBlockSize);
            ASSERT_TRUE(requests.writeBlock(block).ok) << c.name;
        }
        const auto memory = std::make_unique<WriteMemory>();
        const std::span<card::Block> piece = memory->piece({c.pieceBlocks, c.aligned});
        std::memcpy(piece.data(), image.data() + first.size(), c.pieceBlocks * kBlockSize);
        const card::BlocksWritten written = requests.writeBlocks(piece);
        EXPECT_TRUE(written.stop.ok) << c.name;
        EXPECT_EQ(written.blocks, c.pieceBlocks) << c.name;
        ASSERT_EQ(requests.flush(), 0) << c.name;

        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
        std::vector<std::ptrdiff_t> writtenFrom;
        for (const std::uint8_t* from : cardBytes.writeMemory) {
            const std::ptrdiff_t at = from - piece.front().data();
            const bool inPiece = at >= 0 && at < static_cast<std::ptrdiff_t>(piece.size_bytes());
            writtenFrom.push_back(inPiece ? at / static_cast<std::ptrdiff_t>(kBlockSize) : kCopied);
        }
        EXPECT_EQ(writtenFrom, c.writtenFrom) << c.name;
        EXPECT_EQ(cardBytes.bytes, cardtest::cardAfterWrite(before, image)) << c.name;
    }
}

// The block that completes a refused request reports it; the last, part
// request is refused at the flush.
TEST(BlockRequestsWrite, ARefusedRequestIsReportedWithinARequestOfItsBlock) {
    struct Case {
        std::uint64_t refusedAt;
        std::size_t reportedAtBlock; // the block whose write fails, or the flush (8191: none)
    };
    const std::vector<std::uint8_t> image = cardtest::bytesOfBlocks(std::vector(8192 - 1, cardtest::patternBlock(3)));
    for (const Pieces& pieces : kWritePieceKinds)
    for (const Case c : {Case{0, 2047}, Case{kMiB, 4095}, Case{2 * kMiB, 6143}, Case{3 * kMiB, 8191}}) {
        SCOPED_TRACE(describe(pieces));
        RecordingCard cardBytes(4 * kMiB);
        cardBytes.refusedWrites = {c.refusedAt};
        card::BlockRequests requests(cardBytes, 4 * kMiB);
        const card::BlocksWritten written = writeAll(requests, image, pieces);
        EXPECT_EQ(written.blocks, c.reportedAtBlock) << c.refusedAt;
        if (written.blocks == 8191) {
            EXPECT_TRUE(written.stop.ok) << c.refusedAt;
            EXPECT_EQ(requests.flush(), 1117) << c.refusedAt;
        } else {
            EXPECT_EQ(written.stop.errorNumber, 1117) << c.refusedAt;
        }
    }
}

// A write that ends in a failure still leaves on the card what was taken
// before it and waits; the next block goes where the block-by-block write's
// would.
TEST(BlockRequestsWrite, WhatWaitsIsWrittenOutAfterAFailure) {
    const std::vector<std::uint8_t> image = cardtest::bytesOfBlocks(std::vector(8192, cardtest::patternBlock(9)));
    for (const Pieces& pieces : kWritePieceKinds) {
        SCOPED_TRACE(describe(pieces));
        RecordingCard cardBytes(4 * kMiB);
        cardBytes.refusedWrites = {kMiB};
        card::BlockRequests requests(cardBytes, 4 * kMiB);
        ASSERT_EQ(writeAll(requests, image, pieces).blocks, 2 * 2048 - 1);
        const card::Block block = cardtest::patternBlock(10);
        ASSERT_TRUE(requests.writeBlock(block).ok) << "the next request's first block";
        requests.writeOutRemaining();
        const std::vector<std::string> expected{"write 0 +2048", "write 2048 +2048", "write 4096 +1"};
        EXPECT_EQ(cardBytes.log, expected);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), cardBytes.bytes.begin() + 4096 * kBlockSize));
    }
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

// The blocks after a write at a place that ended within a request: the
// rest of that request first, then whole requests again, whatever the pieces.
TEST(BlockRequestsWrite, AfterAWriteAtAPlaceRequestsStillEndAtTheirMultiple) {
    const std::vector<std::uint8_t> image = imageBytes(4096 * kBlockSize);
    for (const Pieces& pieces : kWritePieceKinds) {
        SCOPED_TRACE(describe(pieces));
        RecordingCard cardBytes(4 * kMiB);
        card::BlockRequests requests(cardBytes, 4 * kMiB);
        const auto start = std::make_unique<Pages>();
        ASSERT_EQ(requests.writeAt(0, std::span(start->bytes).first(3 * kBlockSize)), 0);
        std::vector<std::uint8_t> expected = cardBytes.bytes;
        ASSERT_TRUE(writeAll(requests, image, pieces).stop.ok);
        ASSERT_EQ(requests.flush(), 0);
        const std::vector<std::string> requestsSent{"write 0 +3",       "flush",         "write 3 +2045",
                                                    "write 2048 +2048", "write 4096 +3", "flush"};
        EXPECT_EQ(cardBytes.log, requestsSent);
        std::copy(image.begin(), image.end(), expected.begin() + 3 * kBlockSize);
        EXPECT_EQ(cardBytes.bytes, expected);
    }
}

// A write at a place may begin and end within sectors (the card's start of
// a three-block image): the sectors it covers in part are read, and the whole
// of them written in one request. The next block written still follows it.
TEST(BlockRequestsWrite, AWriteAtAPlaceRewritesTheSectorsItCoversInPart) {
    struct Case {
        const char* name;
        std::size_t sectorBytes;
        std::uint64_t firstBlock;
        std::size_t blocks;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases{
        {"three blocks at the start", 512, 0, 3, {"write 0 +3", "flush"}},
        {"across sectors", 512, 5, 6, {"write 5 +6", "flush"}},
        {"three blocks at the start", 2048, 0, 3, {"read 0 +4", "write 0 +4", "flush"}},
        {"across sectors", 2048, 5, 6, {"read 4 +4", "read 8 +4", "write 4 +8", "flush"}},
        {"three blocks at the start", 4096, 0, 3, {"read 0 +8", "write 0 +8", "flush"}},
        {"within a sector", 4096, 2, 3, {"read 0 +8", "write 0 +8", "flush"}},
        {"across sectors", 4096, 5, 6, {"read 0 +8", "read 8 +8", "write 0 +16", "flush"}},
        {"a sector, then part of one", 4096, 8, 11, {"read 16 +8", "write 8 +16", "flush"}},
        {"whole sectors", 4096, 8, 16, {"write 8 +16", "flush"}},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.sectorBytes) + "-byte sectors, " + c.name;
        RecordingCard cardBytes(4 * kMiB, c.sectorBytes);
        std::vector<std::uint8_t> expected = cardBytes.bytes;
        card::BlockRequests requests(cardBytes, 4 * kMiB, kRequestBytes, c.sectorBytes);
        const auto written = std::make_unique<Pages>();
        for (std::size_t i = 0; i < written->bytes.size(); ++i) written->bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        const auto piece = std::span<const std::uint8_t>(written->bytes).first(c.blocks * kBlockSize);
        ASSERT_EQ(requests.writeAt(c.firstBlock * kBlockSize, piece), 0) << name;
        EXPECT_EQ(cardBytes.log, c.requests) << name;
        EXPECT_TRUE(cardBytes.aligned) << name;

        const card::Block next = cardtest::patternBlock(11);
        ASSERT_TRUE(requests.writeBlock(next).ok) << name;
        ASSERT_EQ(requests.flush(), 0) << name;
        const auto at = expected.begin() + static_cast<std::ptrdiff_t>(c.firstBlock * kBlockSize);
        std::copy(next.begin(), next.end(), std::copy(piece.begin(), piece.end(), at));
        EXPECT_EQ(cardBytes.bytes, expected) << name;
    }
}

// A sector written in part must be read first; when it cannot be, nothing is
// written and the write fails with what the read met (a card that ended
// there as a lost card).
TEST(BlockRequestsWrite, AFailedReadOfAPartSectorFailsTheWrite) {
    struct Case {
        const char* name;
        bool writtenBehind; // block by block, then flushed; else at a place
        std::uint64_t cardBytesLeft;
        std::set<std::uint64_t> unreadable;
        std::uint64_t firstBlock;
        std::size_t blocks;
        long errorNumber;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases{
        {"the last blocks, at the flush", true, 4 * kMiB, {5}, 0, 3, 23, {"read 0 +8"}},
        {"at a place, its first sector", false, 4 * kMiB, {9}, 10, 8, 23, {"read 8 +8"}},
        {"at a place, its last sector", false, 4 * kMiB, {20}, 8, 10, 23, {"read 16 +8"}},
        {"at a place, on a card that ended", false, 32 * kBlockSize, {}, 35, 2, 38, {"read 32 +8"}},
    };
    for (const Case& c : cases) {
        RecordingCard cardBytes(c.cardBytesLeft, 4096);
        cardBytes.unreadable = c.unreadable;
        const std::vector<std::uint8_t> before = cardBytes.bytes;
        card::BlockRequests requests(cardBytes, 4 * kMiB, kRequestBytes, 4096);
        const auto written = std::make_unique<Pages>();
        long error = 0;
        if (c.writtenBehind) {
            const card::Block block = cardtest::patternBlock(4);
            for (std::size_t b = 0; b < c.blocks; ++b) ASSERT_TRUE(requests.writeBlock(block).ok) << c.name;
            error = requests.flush();
        } else {
            error = requests.writeAt(c.firstBlock * kBlockSize, std::span(written->bytes).first(c.blocks * kBlockSize));
        }
        EXPECT_EQ(error, c.errorNumber) << c.name;
        EXPECT_EQ(cardBytes.log, c.requests) << c.name;
        EXPECT_EQ(cardBytes.bytes, before) << c.name;
    }
}

// The read after a write asks for any whole blocks at any block: a chunk, a
// block of it asked again, the image's short last piece. What is not whole
// sectors in page-aligned memory is read as the sectors that cover it.
TEST(BlockRequestsReadBack, ReadsTheCoveringSectorsAndGivesTheAskedBlocks) {
    struct Case {
        const char* name;
        std::size_t sectorBytes;
        std::uint64_t firstBlock;
        std::size_t blocks;
        bool memoryOffThePage;
        std::vector<std::string> requests;
        bool intoTheCallersMemory;
    };
    const std::vector<Case> cases{
        {"a chunk", 512, 8, 16, false, {"read 8 +16"}, true},
        {"a block", 512, 13, 1, false, {"read 13 +1"}, true},
        {"a chunk in memory off the page", 512, 8, 16, true, {"read 8 +16"}, false},
        {"a short last piece", 512, 61, 3, false, {"read 61 +3"}, true},
        {"a chunk", 2048, 8, 16, false, {"read 8 +16"}, true},
        {"a piece off the sectors", 2048, 3, 7, false, {"read 0 +12"}, false},
        {"a block", 2048, 13, 1, false, {"read 12 +4"}, false},
        {"a chunk", 4096, 8, 16, false, {"read 8 +16"}, true},
        {"a chunk in memory off the page", 4096, 8, 16, true, {"read 8 +16"}, false},
        {"a piece off the sectors", 4096, 3, 7, false, {"read 0 +16"}, false},
        {"a block", 4096, 13, 1, false, {"read 8 +8"}, false},
        {"a short last piece", 4096, 56, 3, false, {"read 56 +8"}, false},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.sectorBytes) + "-byte sectors, " + c.name;
        RecordingCard cardBytes(64 * kBlockSize, c.sectorBytes);
        card::BlockRequests requests(cardBytes, 64 * kBlockSize, kRequestBytes, c.sectorBytes);
        const auto memory = std::make_unique<Pages>();
        const std::span<std::uint8_t> buffer =
            std::span(memory->bytes).subspan(c.memoryOffThePage ? kBlockSize : 0, c.blocks * kBlockSize);
        EXPECT_EQ(requests.readBack(c.firstBlock * kBlockSize, buffer).status, BlockRead::Status::Block) << name;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()),
                  blocksOf(cardBytes.bytes, c.firstBlock, c.blocks))
            << name;
        EXPECT_EQ(cardBytes.log, c.requests) << name;
        EXPECT_TRUE(cardBytes.aligned) << name;
        EXPECT_EQ(cardBytes.lastReadMemory == buffer.data(), c.intoTheCallersMemory) << name;
    }
}

// A read back that comes up short is the card's end at its length, and a
// lost card before it: counted from the asked blocks, not the sectors read.
TEST(BlockRequestsReadBack, AShortReadBackIsTheEndOrALostCard) {
    struct Case {
        const char* name;
        std::size_t sectorBytes;
        std::uint64_t cardBlocksLeft; // of 64 told
        std::uint64_t firstBlock;
        std::size_t blocks;
        BlockRead::Status status;
        long errorNumber;
    };
    using Status = BlockRead::Status;
    const std::vector<Case> cases{
        {"beyond the card's end", 512, 64, 64, 8, Status::EndOfVolume, 0},
        {"across the card's end", 512, 64, 60, 8, Status::EndOfVolume, 0},
        {"across the card's end", 4096, 64, 60, 8, Status::EndOfVolume, 0},
        {"across where the card ended", 512, 48, 44, 8, Status::Error, 38},
        {"across where the card ended", 4096, 48, 44, 8, Status::Error, 38},
        {"a block where the card ended", 4096, 48, 49, 1, Status::EndOfVolume, 0}, // as the card told it
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.sectorBytes) + "-byte sectors, " + c.name;
        RecordingCard cardBytes(c.cardBlocksLeft * kBlockSize, c.sectorBytes);
        card::BlockRequests requests(cardBytes, 64 * kBlockSize, kRequestBytes, c.sectorBytes);
        const auto memory = std::make_unique<Pages>();
        const BlockRead read =
            requests.readBack(c.firstBlock * kBlockSize, std::span(memory->bytes).first(c.blocks * kBlockSize));
        EXPECT_EQ(read.status, c.status) << name;
        EXPECT_EQ(read.errorNumber, c.errorNumber) << name;
    }
}

// Reading back between the blocks of a read or a write moves neither: the
// read ahead still serves the next block, and what waits is written where
// it was taken.
TEST(BlockRequestsReadBack, LeavesTheReadAheadAndTheWritesWaitingAlone) {
    RecordingCard cardBytes(4 * kMiB, 4096);
    const std::vector<std::uint8_t> before = cardBytes.bytes;
    card::BlockRequests requests(cardBytes, 4 * kMiB, kRequestBytes, 4096);
    const auto memory = std::make_unique<Pages>();
    const auto aBlock = std::span(memory->bytes).first(kBlockSize);
    card::Block block{};
    for (int b = 0; b < 3; ++b) ASSERT_EQ(requests.readBlock(block).status, BlockRead::Status::Block);
    ASSERT_EQ(requests.readBack(20 * kBlockSize, aBlock).status, BlockRead::Status::Block);
    ASSERT_EQ(requests.readBlock(block).status, BlockRead::Status::Block);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()), blocksOf(before, 3, 1));
    EXPECT_EQ(cardBytes.log, (std::vector<std::string>{"read 0 +2048", "read 16 +8"}));

    RecordingCard written(4 * kMiB, 4096);
    card::BlockRequests writes(written, 4 * kMiB, kRequestBytes, 4096);
    const std::vector<card::Block> blocks = cardtest::patternBlocks(4, 6);
    for (int b = 0; b < 3; ++b) ASSERT_TRUE(writes.writeBlock(blocks[b]).ok);
    ASSERT_EQ(writes.readBack(0, aBlock).status, BlockRead::Status::Block);
    EXPECT_EQ(std::vector<std::uint8_t>(aBlock.begin(), aBlock.end()), blocksOf(before, 0, 1)) << "not yet written";
    ASSERT_TRUE(writes.writeBlock(blocks[3]).ok);
    ASSERT_EQ(writes.flush(), 0);
    EXPECT_EQ(written.log, (std::vector<std::string>{"read 0 +8", "read 0 +8", "write 0 +8", "flush"}));
    EXPECT_EQ(written.bytes, cardtest::cardAfterWrite(before, blocks));
}

} // namespace
