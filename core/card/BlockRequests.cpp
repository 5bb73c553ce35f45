#include "core/card/BlockRequests.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace card {

namespace {

bool isRequestAligned(const std::uint8_t* memory) {
    return reinterpret_cast<std::uintptr_t>(memory) % kRequestAlignment == 0;
}

// A sector size the system got wrong must not divide by zero or split a
// block: it is taken as the nearest that can be a sector.
std::size_t usableSectorBytes(std::size_t sectorBytes) {
    return std::bit_ceil(std::clamp(sectorBytes, kBlockSize, kRequestAlignment));
}

long errorNumberOf(const BlockWrite& written) { return written.ok ? 0 : written.errorNumber; }

} // namespace

// Request memory, aligned within storage of its own.
struct BlockRequests::Buffer {
    explicit Buffer(std::size_t size) : storage(size + kRequestAlignment) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        const std::size_t skip = (kRequestAlignment - address % kRequestAlignment) % kRequestAlignment;
        bytes = std::span(storage).subspan(skip, size);
    }
    std::vector<std::uint8_t> storage;
    std::span<std::uint8_t> bytes;
};

BlockRequests::BlockRequests(RequestDevice& device, std::optional<std::uint64_t> cardLength,
                             std::size_t requestBytes, std::size_t sectorBytes)
    : device_(device), cardLength_(cardLength), sectorBytes_(usableSectorBytes(sectorBytes)),
      requestBytes_(std::max(requestBytes / sectorBytes_, std::size_t{1}) * sectorBytes_) {}

BlockRequests::~BlockRequests() = default;

std::uint64_t BlockRequests::sectorStartOf(std::uint64_t offset) const { return offset - offset % sectorBytes_; }

std::uint64_t BlockRequests::sectorEndOf(std::uint64_t offset) const {
    return sectorStartOf(offset + sectorBytes_ - 1);
}

// What the system takes as it is, from memory that is the caller's.
bool BlockRequests::fitsTheDevice(std::uint64_t offset, std::size_t size, const std::uint8_t* memory) const {
    return offset % sectorBytes_ == 0 && size % sectorBytes_ == 0 && isRequestAligned(memory);
}

std::span<std::uint8_t> BlockRequests::sectorMemory() {
    if (!sector_) sector_ = std::make_unique<Buffer>(sectorBytes_);
    return sector_->bytes;
}

// Up to the next multiple of the request size, and not beyond the card: the
// sectors that lie wholly within both.
std::size_t BlockRequests::requestLengthAt(std::uint64_t offset) const {
    std::uint64_t length = requestBytes_ - offset % requestBytes_;
    if (cardLength_) length = std::min(length, *cardLength_ > offset ? *cardLength_ - offset : 0);
    return static_cast<std::size_t>(length / sectorBytes_ * sectorBytes_);
}

bool BlockRequests::aheadHolds(std::uint64_t offset) const {
    return offset >= aheadStart_ && offset < aheadStart_ + aheadBytes_;
}

BlockRead BlockRequests::readBlock(Block& buffer) { return readBlocks(std::span(&buffer, 1)).stop; }

BlocksRead BlockRequests::readBlocks(std::span<Block> blocks) {
    if (blocks.empty()) return {};
    if (const std::optional<BlocksRead> straight = readStraight(blocks)) return *straight;
    if (const std::optional<BlockRead> stop = readAheadOrStop()) return {0, *stop};
    const auto at = static_cast<std::size_t>(position_ - aheadStart_);
    const std::size_t count = std::min((aheadBytes_ - at) / kBlockSize, blocks.size());
    std::memcpy(blocks.front().data(), ahead_->bytes.data() + at, count * kBlockSize);
    position_ += count * kBlockSize;
    return {count, {BlockRead::Status::Block, 0}};
}

// The next request read into the caller's memory, where the memory takes it
// whole as the device does: nothing when it cannot be (the read ahead holds
// the position or a stop waits there, the memory or its size do not fit).
// A request that does not bring all it asked is taken on by the read ahead
// as fillAhead() takes its own: the blocks that came before a volume's
// untold end are the caller's; a failure is asked again sector by sector.
std::optional<BlocksRead> BlockRequests::readStraight(std::span<Block> blocks) {
    const bool stoppedHere = aheadStop_ && position_ == aheadStart_ + aheadBytes_;
    if (aheadHolds(position_) || stoppedHere || sectorStartOf(position_) != position_) return std::nullopt;
    const std::size_t length = requestLengthAt(position_);
    const std::span<std::uint8_t> memory(blocks.front().data(), blocks.size() * kBlockSize);
    if (length == 0 || memory.size() < length || !isRequestAligned(memory.data())) return std::nullopt;
    const RequestRead read = device_.readAt(position_, memory.first(length));
    const bool arrived = read.result.status == BlockRead::Status::Block;
    if (arrived && read.bytes >= length) {
        position_ += length;
        return BlocksRead{length / kBlockSize, {BlockRead::Status::Block, 0}};
    }
    if (!ahead_) ahead_ = std::make_unique<Buffer>(requestBytes_);
    aheadBytes_ = 0;
    aheadStop_.reset();
    if (arrived && !cardLength_) {
        const std::size_t delivered = read.bytes / kBlockSize * kBlockSize;
        position_ += delivered;
        aheadStart_ = position_;
        aheadStop_ = BlockRead{BlockRead::Status::EndOfVolume, 0};
        if (delivered == 0) return std::nullopt;
        return BlocksRead{delivered / kBlockSize, {BlockRead::Status::Block, 0}};
    }
    aheadStart_ = position_;
    readSectorBySector(aheadStart_, length);
    return std::nullopt;
}

// Nothing when the read ahead holds the position, after a request where it
// had to; else what stopped it there, told once: the next read asks the card
// again.
std::optional<BlockRead> BlockRequests::readAheadOrStop() {
    if (aheadHolds(position_)) return std::nullopt;
    const bool stoppedHere = aheadStop_ && position_ == aheadStart_ + aheadBytes_;
    if (!stoppedHere) fillAhead();
    if (aheadHolds(position_)) return std::nullopt;
    const BlockRead stop = aheadStop_.value_or(BlockRead{BlockRead::Status::EndOfVolume, 0});
    aheadStop_.reset();
    aheadBytes_ = 0;
    return stop;
}

// From the sector that holds the position, which need not start it: a
// volume of untold length may have ended within a sector. When what arrived
// does not reach the position, aheadStop_ (or, when it is empty, the end of
// the card) says why.
void BlockRequests::fillAhead() {
    aheadStart_ = sectorStartOf(position_);
    aheadBytes_ = 0;
    aheadStop_.reset();
    const std::size_t length = requestLengthAt(aheadStart_);
    if (length == 0) return;
    if (!ahead_) ahead_ = std::make_unique<Buffer>(requestBytes_);
    const RequestRead read = device_.readAt(aheadStart_, ahead_->bytes.first(length));
    const bool arrived = read.result.status == BlockRead::Status::Block;
    if (arrived && (read.bytes >= length || !cardLength_)) {
        // A volume whose length the system does not tell ends where a read
        // comes up short; a trailing part block is not a block.
        aheadBytes_ = std::min(read.bytes, length) / kBlockSize * kBlockSize;
        if (aheadBytes_ < length) aheadStop_ = BlockRead{BlockRead::Status::EndOfVolume, 0};
    } else {
        // A failed request, or one short of a known length (requests never
        // reach beyond it: the card ended early), is asked sector by sector,
        // so that the sectors before the loss arrive and the first lost one
        // is named.
        readSectorBySector(aheadStart_, length);
    }
}

void BlockRequests::readSectorBySector(std::uint64_t start, std::size_t length) {
    for (std::size_t at = 0; at < length; at += sectorBytes_) {
        const BlockRead read = readSector(start + at, ahead_->bytes.subspan(at, sectorBytes_));
        if (read.status != BlockRead::Status::Block) {
            aheadStop_ = read;
            return;
        }
        aheadBytes_ = at + sectorBytes_;
    }
}

// The whole sector at `offset` into `into`, or what kept it: a sector that
// comes in part is as lost as one that fails.
BlockRead BlockRequests::readSector(std::uint64_t offset, std::span<std::uint8_t> into) {
    const std::span<std::uint8_t> sector = sectorMemory();
    const RequestRead read = device_.readPastCacheAt(offset, sector);
    if (read.result.status == BlockRead::Status::Error) return read.result;
    if (read.result.status != BlockRead::Status::Block || read.bytes < sectorBytes_) return endAt(offset);
    std::memcpy(into.data(), sector.data(), sectorBytes_);
    return read.result;
}

// A card pulled from its reader reads as empty, or as ended, once the system
// has set its length to 0; before the length told at the start that is a
// lost card, and its image must not end there and be called done.
BlockRead BlockRequests::endAt(std::uint64_t offset) const {
    if (cardLength_ && offset < *cardLength_) return {BlockRead::Status::Error, device_.earlyEndErrorNumber()};
    return {BlockRead::Status::EndOfVolume, 0};
}

BlockWrite BlockRequests::writeBlock(const Block& buffer) { return writeBlocks(std::span(&buffer, 1)).stop; }

// A request at a time, straight or through the write behind; a failed
// request stops the write at the block that completed it, which the card
// took all the same.
BlocksWritten BlockRequests::writeBlocks(std::span<const Block> blocks) {
    std::size_t done = 0;
    while (done < blocks.size()) {
        Taken taken = writeStraight(blocks.subspan(done));
        if (taken.blocks == 0) taken = takeBehind(blocks.subspan(done));
        if (taken.error != 0) return {done + taken.blocks - 1, {false, taken.error}};
        done += taken.blocks;
    }
    return {done, {true, 0}};
}

// The request at the position written from the caller's memory, where it
// lies there whole as the device takes it; none taken when it cannot be
// (blocks wait behind, the position is within a request, the memory or its
// size do not fit).
BlockRequests::Taken BlockRequests::writeStraight(std::span<const Block> blocks) {
    const std::span<const std::uint8_t> memory(blocks.front().data(), blocks.size() * kBlockSize);
    if (behind_.bytes != 0 || position_ % requestBytes_ != 0) return {};
    if (memory.size() < requestBytes_ || !isRequestAligned(memory.data())) return {};
    const long error = errorNumberOf(device_.writeAt(position_, memory.first(requestBytes_)));
    position_ += requestBytes_;
    return {requestBytes_ / kBlockSize, error};
}

// The blocks up to the end of the request that holds the position, copied
// behind in one piece; the request written once they complete it.
BlockRequests::Taken BlockRequests::takeBehind(std::span<const Block> blocks) {
    if (!behind_.buffer) behind_.buffer = std::make_unique<Buffer>(requestBytes_);
    if (behind_.bytes == 0) behind_.start = position_;
    const auto room = static_cast<std::size_t>(requestBytes_ - position_ % requestBytes_);
    const std::size_t count = std::min(room / kBlockSize, blocks.size());
    std::memcpy(behind_.buffer->bytes.data() + behind_.bytes, blocks.front().data(), count * kBlockSize);
    behind_.bytes += count * kBlockSize;
    position_ += count * kBlockSize;
    if (position_ % requestBytes_ != 0) return {count, 0};
    return {count, writeOut(behind_)};
}

long BlockRequests::writeOut(Pending& request) {
    if (request.bytes == 0) return 0;
    const long error = writeSectors(request.start, request.buffer->bytes.first(request.bytes));
    request.bytes = 0;
    return error;
}

// The system writes only whole sectors: one covered in part is read, and
// written again whole with the new blocks over its old ones, in the same
// request as the rest.
long BlockRequests::writeSectors(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    if (fitsTheDevice(offset, bytes.size(), bytes.data())) return errorNumberOf(device_.writeAt(offset, bytes));
    const std::uint64_t end = offset + bytes.size();
    const std::uint64_t coverStart = sectorStartOf(offset);
    const std::uint64_t coverEnd = sectorEndOf(end);
    Buffer cover(static_cast<std::size_t>(coverEnd - coverStart));
    const bool headInPart = offset != coverStart;
    const bool tailInPart = end != coverEnd && !(headInPart && coverEnd - sectorBytes_ == coverStart);
    if (headInPart) {
        if (const long error = readSectorToRewrite(coverStart, cover.bytes.first(sectorBytes_)); error != 0)
            return error;
    }
    if (tailInPart) {
        if (const long error = readSectorToRewrite(coverEnd - sectorBytes_, cover.bytes.last(sectorBytes_));
            error != 0)
            return error;
    }
    std::memcpy(cover.bytes.data() + (offset - coverStart), bytes.data(), bytes.size());
    return errorNumberOf(device_.writeAt(coverStart, cover.bytes));
}

// A sector that cannot be read cannot be written in part: the write fails
// with what the read met, and a card that ended there as a lost card.
long BlockRequests::readSectorToRewrite(std::uint64_t offset, std::span<std::uint8_t> into) {
    const BlockRead read = readSector(offset, into);
    if (read.status == BlockRead::Status::Block) return 0;
    return read.status == BlockRead::Status::Error ? read.errorNumber : device_.earlyEndErrorNumber();
}

long BlockRequests::flush() {
    if (const long error = writeOut(behind_); error != 0) return error;
    return device_.flush();
}

void BlockRequests::writeOutRemaining() { writeOut(behind_); }

long BlockRequests::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (const long error = writeOut(behind_); error != 0) return error;
    if (const long error = writeSectors(offset, bytes); error != 0) return error;
    position_ = offset + bytes.size();
    return device_.flush();
}

BlockRead BlockRequests::readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (fitsTheDevice(offset, buffer.size(), buffer.data()))
        return readBackResult(offset, buffer.size(), device_.readPastCacheAt(offset, buffer));
    // The covering sectors, into memory of its own; of them, the asked part.
    const std::uint64_t coverStart = sectorStartOf(offset);
    Buffer cover(static_cast<std::size_t>(sectorEndOf(offset + buffer.size()) - coverStart));
    RequestRead read = device_.readPastCacheAt(coverStart, cover.bytes);
    const auto lead = static_cast<std::size_t>(offset - coverStart);
    const bool arrived = read.result.status == BlockRead::Status::Block && read.bytes > lead;
    read.bytes = arrived ? std::min(read.bytes - lead, buffer.size()) : 0;
    std::copy_n(cover.bytes.begin() + static_cast<std::ptrdiff_t>(lead), read.bytes, buffer.begin());
    return readBackResult(offset, buffer.size(), read);
}

// Uncached reads of a volume come up short at its end, or where the card
// ended before its length.
BlockRead BlockRequests::readBackResult(std::uint64_t offset, std::size_t asked, const RequestRead& read) const {
    if (read.result.status != BlockRead::Status::Block) return read.result;
    if (read.bytes < asked) return endAt(offset + read.bytes / kBlockSize * kBlockSize);
    return read.result;
}

} // namespace card
