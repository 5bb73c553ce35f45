#pragma once
// A scriptable card volume for unit tests: serves the blocks it was given,
// records what is written and keeps it as a card would, for reads back, and
// fails a read, a write, the flush or a read back at a chosen point with a
// chosen error number. It can also be a card that lies about its size.

#include "core/card/VolumeBackend.h"
#include "core/image/ImageHeader.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cardtest {

struct FakeVolumeScript {
    std::optional<std::string> drive = "E";     // the one drive text that opens
    std::optional<bool> removable = true;       // nothing: the geometry query fails
    std::vector<card::Block> blocks;            // what reads return, in order
    std::optional<std::uint64_t> sizeBlocks;    // the card's size; nothing: unknown
    std::optional<std::size_t> failReadAt;      // block index whose read fails
    long readError = EIO;
    std::optional<std::size_t> failWriteAt;     // block index whose write fails
    long writeError = ENOSPC;
    long flushError = 0;
    std::optional<std::size_t> failReadBackAt;  // block index whose read back fails
    int failReadBackFromWriteAtCall = 0;        // ... only once writeAt() was called this many times
    std::optional<std::size_t> wrapAt;          // the real size: block k is kept at k modulo it
    std::optional<std::size_t> dropWritesFrom;  // writes from this block on are taken but not kept
    std::chrono::milliseconds blockTime{0};     // how long each block's read or write takes: a slow card
    std::optional<int> failWriteAtCall;         // the writeAt() call, from 0, that fails after keeping half its blocks
    // Opened for writing as the real backends open a card: its start held
    // back and written last (CardStartWrittenLast).
    bool startWrittenLast = false;
};

struct ReadBackCall {
    std::uint64_t offset;
    std::size_t bytes;
    bool aligned; // the buffer's memory at kReadBackAlignment
    friend bool operator==(const ReadBackCall&, const ReadBackCall&) = default;
};

// One write as the card took it: `blocks` blocks from block `first` on.
struct CardWriteCall {
    std::size_t first;
    std::size_t blocks;
    friend bool operator==(const CardWriteCall&, const CardWriteCall&) = default;
};

struct FakeVolumeRecord {
    int opens = 0;
    int closes = 0;
    std::optional<card::AccessMode> lastMode;
    std::vector<card::Block> written;      // the blocks written in order, one at a time
    std::vector<CardWriteCall> writes;     // every write, in order and out of it
    int flushes = 0;
    bool flushedAfterLastWrite = false;
    std::vector<card::Block> kept;         // what the card holds, by position
    std::vector<ReadBackCall> readBacks;
    std::vector<std::size_t> writesBeforeReadBack; // for each read back, how many writes came before it
    int flushesBeforeFirstReadBack = -1;   // -1: nothing was read back
    int writeAtCalls = 0;
};

class FakeVolumeBackend : public card::VolumeBackend {
public:
    FakeVolumeScript script;
    FakeVolumeRecord record;
    // Blocks read back so far, for a window to look at while the card is
    // read back on another thread (the record is for after the write).
    std::atomic<std::size_t> blocksReadBack{0};

    card::OpenedDevice openDevice(std::string_view driveText, card::AccessMode mode) override;
};

card::Block patternBlock(std::uint32_t seed);
std::vector<card::Block> patternBlocks(std::size_t count, std::uint32_t seed = 1);

// The blocks one after another, as they lie on a card.
std::vector<std::uint8_t> bytesOfBlocks(const std::vector<card::Block>& blocks);
// A well-formed image file of these blocks: header, then the blocks.
std::vector<std::uint8_t> imageFileOf(const std::vector<card::Block>& blocks);
// The same of a card's bytes as they lie on it (whole blocks).
std::vector<std::uint8_t> imageFileOf(const std::vector<std::uint8_t>& cardBytes);
// A card's bytes after a write: `written` over its first bytes, the rest as
// they were `before`.
std::vector<std::uint8_t> cardAfterWrite(const std::vector<std::uint8_t>& before,
                                         const std::vector<std::uint8_t>& written);
std::vector<std::uint8_t> cardAfterWrite(const std::vector<std::uint8_t>& before, const std::vector<card::Block>& written);
// Any header, well-formed or not, followed by the blocks: an image file whose
// header may announce another count than it holds, or fail its check.
std::vector<std::uint8_t> imageFileWithHeader(const card::ImageHeader& header, const std::vector<card::Block>& blocks);

} // namespace cardtest
