/*
 * Compresses bytes into a file through a producer and consumer pair. write() fills a piece of
 * kPieceSize bytes and hands each full piece to the PieceQueue. The encoder's thread takes the
 * pieces, compresses them into a reusable buffer and writes each batch to the file. finish() hands
 * on the last partial piece, closes the giving end, joins the thread and reports the failure flag
 * that thread set.
 */
#include "core/image/CompressingStream.h"

#include "core/system/FileSystem.h"

#include <algorithm>
#include <utility>

namespace card {

CompressingStream::CompressingStream(std::FILE* to, std::unique_ptr<Compressor> compressor)
    : to_(to), compressor_(std::move(compressor)) {
    filling_.reserve(PieceQueue::kPieceSize);
    if (compressor_) {
        thread_ = std::jthread([this](std::stop_token stop) { encodeAll(stop); });
    } else {
        // Closing the taking end makes every put() fail, so write() returns false as soon as a
        // piece fills.
        failed_ = true;
        pieces_.closeTaking();
    }
}

bool CompressingStream::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), PieceQueue::kPieceSize - filling_.size());
        filling_.insert(filling_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
        bytes = bytes.subspan(count);
        if (filling_.size() < PieceQueue::kPieceSize) break;
        // std::exchange leaves filling_ empty with no capacity, so the next line reserves room
        // again.
        if (!pieces_.put(std::exchange(filling_, {}))) return false;
        filling_.reserve(PieceQueue::kPieceSize);
    }
    return true;
}

bool CompressingStream::finish() {
    if (!filling_.empty() && !pieces_.put(std::exchange(filling_, {}))) return false;
    pieces_.closeGiving();
    if (thread_.joinable()) thread_.join();
    return !failed_;
}

void CompressingStream::encodeAll(std::stop_token stop) {
    std::vector<std::uint8_t> packed(kStreamBufferSize);
    while (const std::optional<PieceQueue::Piece> piece = pieces_.take(stop)) {
        if (!encode(*piece, false, packed)) {
            failed_ = true;
            // The writer's next put() then fails, which ends its writes.
            pieces_.closeTaking();
            return;
        }
    }
    // Ended by the destructor: the stream stays cut short.
    if (stop.stop_requested()) return;
    // An encode call with no input that is marked as finishing writes out the stream's end.
    failed_ = !encode({}, true, packed);
}

bool CompressingStream::encode(std::span<const std::uint8_t> bytes, bool finishing, std::vector<std::uint8_t>& packed) {
    for (;;) {
        const EncodeStep step = compressor_->encode(bytes, packed, finishing);
        bytes = bytes.subspan(step.consumed);
        if (step.failed || std::fwrite(packed.data(), 1, step.produced, to_) != step.produced) return false;
        // Unless finishing, a step that fills packed completely, for example produced ==
        // packed.size(), may have more output waiting, so the loop runs again.
        if (finishing ? step.finished : bytes.empty() && step.produced < packed.size()) return true;
        if (step.consumed == 0 && step.produced == 0) return false; // an encoder that goes nowhere
    }
}

} // namespace card
