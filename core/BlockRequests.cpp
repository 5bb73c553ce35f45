#include "BlockRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace card {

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
                             std::size_t requestBytes)
    : device_(device), cardLength_(cardLength), requestBytes_(std::max(requestBytes / kBlockSize, std::size_t{1}) * kBlockSize) {}

BlockRequests::~BlockRequests() = default;

// Up to the next multiple of the request size, and not beyond the card.
std::size_t BlockRequests::requestLengthAt(std::uint64_t offset) const {
    std::uint64_t length = requestBytes_ - offset % requestBytes_;
    if (cardLength_) length = std::min(length, *cardLength_ > offset ? *cardLength_ - offset : 0);
    return static_cast<std::size_t>(length / kBlockSize * kBlockSize);
}

BlockRead BlockRequests::readBlock(Block& buffer) {
    const bool ahead = position_ >= aheadStart_ && position_ < aheadStart_ + aheadBytes_;
    if (!ahead) {
        if (aheadStop_ && position_ == aheadStart_ + aheadBytes_) {
            // Reported once; the next read asks the card again.
            const BlockRead stop = *aheadStop_;
            aheadStop_.reset();
            aheadBytes_ = 0;
            return stop;
        }
        if (!fillAhead()) {
            const BlockRead stop = aheadStop_.value_or(BlockRead{BlockRead::Status::EndOfVolume, 0});
            aheadStop_.reset();
            return stop;
        }
    }
    const auto at = static_cast<std::size_t>(position_ - aheadStart_);
    std::memcpy(buffer.data(), ahead_->bytes.data() + at, kBlockSize);
    position_ += kBlockSize;
    return {BlockRead::Status::Block, 0};
}

// False when not a single block lies ahead: aheadStop_ (or, when it is
// empty, the end of the card) says why.
bool BlockRequests::fillAhead() {
    aheadStart_ = position_;
    aheadBytes_ = 0;
    aheadStop_.reset();
    const std::size_t length = requestLengthAt(position_);
    if (length == 0) return false;
    if (!ahead_) ahead_ = std::make_unique<Buffer>(requestBytes_);
    const RequestRead read = device_.readAt(position_, ahead_->bytes.first(length));
    const bool arrived = read.result.status == BlockRead::Status::Block;
    if (arrived && (read.bytes >= length || !cardLength_)) {
        // A volume whose length the system does not tell ends where a read
        // comes up short; a trailing part block is not a block.
        aheadBytes_ = std::min(read.bytes, length) / kBlockSize * kBlockSize;
        if (aheadBytes_ < length) aheadStop_ = BlockRead{BlockRead::Status::EndOfVolume, 0};
    } else {
        // A failed request, or one short of a known length (requests never
        // reach beyond it: the card ended early), is asked block by block,
        // so that the blocks before the loss arrive and the first lost one is
        // named.
        readBlockByBlock(position_, length);
    }
    return aheadBytes_ != 0;
}

void BlockRequests::readBlockByBlock(std::uint64_t start, std::size_t length) {
    for (std::size_t at = 0; at < length; at += kBlockSize) {
        const RequestRead read = device_.readAt(start + at, ahead_->bytes.subspan(at, kBlockSize));
        if (read.result.status == BlockRead::Status::Error) {
            aheadStop_ = read.result;
            return;
        }
        if (read.result.status != BlockRead::Status::Block || read.bytes < kBlockSize) {
            aheadStop_ = endAt(start + at);
            return;
        }
        aheadBytes_ = at + kBlockSize;
    }
}

// A card pulled from its reader reads as empty, or as ended, once the system
// has set its length to 0; before the length told at the start that is a
// lost card, and its image must not end there and be called done.
BlockRead BlockRequests::endAt(std::uint64_t offset) const {
    if (cardLength_ && offset < *cardLength_) return {BlockRead::Status::Error, device_.earlyEndErrorNumber()};
    return {BlockRead::Status::EndOfVolume, 0};
}

BlockWrite BlockRequests::writeBlock(const Block& buffer) {
    if (!behind_.buffer) behind_.buffer = std::make_unique<Buffer>(requestBytes_);
    if (behind_.bytes == 0) behind_.start = position_;
    std::memcpy(behind_.buffer->bytes.data() + behind_.bytes, buffer.data(), kBlockSize);
    behind_.bytes += kBlockSize;
    position_ += kBlockSize;
    if (position_ % requestBytes_ != 0) return {true, 0};
    if (const long error = writeOut(behind_); error != 0) return {false, error};
    return {true, 0};
}

long BlockRequests::writeOut(Pending& request) {
    if (request.bytes == 0) return 0;
    const BlockWrite written =
        device_.writeAt(request.start, std::span<const std::uint8_t>(request.buffer->bytes.first(request.bytes)));
    request.bytes = 0;
    return written.ok ? 0 : written.errorNumber;
}

long BlockRequests::flush() {
    if (const long error = writeOut(behind_); error != 0) return error;
    return device_.flush();
}

void BlockRequests::writeOutRemaining() { writeOut(behind_); }

long BlockRequests::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (const long error = writeOut(behind_); error != 0) return error;
    if (const BlockWrite written = device_.writeAt(offset, bytes); !written.ok) return written.errorNumber;
    position_ = offset + bytes.size();
    return device_.flush();
}

} // namespace card
