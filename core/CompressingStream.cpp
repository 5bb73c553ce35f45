/*
 * Packs bytes into an open file on a worker thread. write() gathers the caller's bytes into 1 MiB
 * pieces and queues each one, blocking while four are already waiting. The thread takes the pieces
 * in order, feeds them to the compressor and writes what it produces. finish() queues the last
 * partial piece, asks the thread to close the stream and waits for it to end. One mutex guards the
 * queue and the finishing_, ended_ and failed_ flags, and one condition variable wakes both sides
 * on each change.
 */
#include "CompressingStream.h"

#include "FileSystem.h"

#include <algorithm>
#include <utility>

namespace card {
namespace {

// 1 MiB pieces, four of them ahead: room for the encoder's slower moments
// (a stretch of data that does not pack) without holding much memory.
constexpr std::size_t kPieceSize = 1024 * 1024;
constexpr std::size_t kPiecesAhead = 4;

} // namespace

// A null compressor makes the stream start failed and ended, so no thread starts, and every
// write() and finish() returns false.
CompressingStream::CompressingStream(std::FILE* to, std::unique_ptr<Compressor> compressor)
    : to_(to), compressor_(std::move(compressor)), failed_(!compressor_), ended_(failed_) {
    filling_.reserve(kPieceSize);
    if (!failed_) thread_ = std::jthread([this](std::stop_token stop) { encodeAll(stop); });
}

// The stop makes the thread leave at its next check, so finish() must come first for queued pieces
// and the stream's end to reach the file.
CompressingStream::~CompressingStream() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

bool CompressingStream::failed() {
    const std::lock_guard lock(mutex_);
    return failed_;
}

bool CompressingStream::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Example: with 1,000,000 bytes already gathered, a 100,000-byte write takes 48,576 bytes
        // to fill the piece, hands it on, and starts a new piece with the remaining 51,424.
        const std::size_t count = std::min(bytes.size(), kPieceSize - filling_.size());
        filling_.insert(filling_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
        bytes = bytes.subspan(count);
        // std::exchange leaves filling_ empty and possibly without capacity, which is why the
        // reserve follows.
        if (filling_.size() == kPieceSize && !handOn(std::exchange(filling_, {}))) return false;
        if (filling_.capacity() < kPieceSize) filling_.reserve(kPieceSize);
    }
    // This reports false once the encoder has failed, even when these bytes were only gathered and
    // not yet queued.
    return !failed();
}

// Waits for room among the pieces ahead; false when the encoder has failed.
bool CompressingStream::handOn(std::vector<std::uint8_t>&& piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pieces_.size() < kPiecesAhead || ended_; });
    // The piece is dropped here: once the encoder has ended, nothing more is encoded.
    if (failed_ || ended_) return false;
    pieces_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool CompressingStream::finish() {
    if (!filling_.empty() && !handOn(std::exchange(filling_, {}))) return false;
    std::unique_lock lock(mutex_);
    // A repeated finish() reports the outcome of the first one. An encoder that ended without
    // finishing_ being set did so only by failing.
    if (ended_) return !failed_ && finishing_;
    finishing_ = true;
    changed_.notify_all();
    // This returns only after the thread has encoded every queued piece and written the stream's
    // end.
    changed_.wait(lock, [this] { return ended_; });
    return !failed_;
}

void CompressingStream::encodeAll(std::stop_token stop) {
    std::vector<std::uint8_t> packed(kStreamBufferSize);
    while (!stop.stop_requested()) {
        std::unique_lock lock(mutex_);
        // The wait returns false when a stop arrives before there is work, and the thread then
        // leaves without ending the stream.
        if (!changed_.wait(lock, stop, [this] { return !pieces_.empty() || finishing_; })) return;
        // Finishing is acted on only once the queue is empty, so every queued piece is encoded
        // before the stream's end.
        if (pieces_.empty()) { // finishing, every piece encoded
            lock.unlock();
            const bool finished = encode({}, true, packed);
            lock.lock();
            failed_ = !finished;
            ended_ = true;
            lock.unlock();
            changed_.notify_all();
            return;
        }
        const std::vector<std::uint8_t> piece = std::move(pieces_.front());
        pieces_.pop_front();
        lock.unlock();
        // Encoding happens outside the lock, and this wakes a writer that was blocked on a full
        // queue.
        changed_.notify_all();
        if (!encode(piece, false, packed)) {
            lock.lock();
            failed_ = true;
            ended_ = true;
            pieces_.clear();
            lock.unlock();
            changed_.notify_all();
            return;
        }
    }
}

bool CompressingStream::encode(std::span<const std::uint8_t> bytes, bool finishing, std::vector<std::uint8_t>& packed) {
    for (;;) {
        const EncodeStep step = compressor_->encode(bytes, packed, finishing);
        bytes = bytes.subspan(step.consumed);
        if (step.failed || std::fwrite(packed.data(), 1, step.produced, to_) != step.produced) return false;
        // When not finishing, the loop continues while output filled the whole buffer, because a
        // full buffer may mean the compressor holds more. When finishing, it runs until the
        // compressor reports the stream finished.
        if (finishing ? step.finished : bytes.empty() && step.produced < packed.size()) return true;
        // A step that neither consumed nor produced anything would loop forever, so it counts as a
        // failure.
        if (step.consumed == 0 && step.produced == 0) return false; // an encoder that goes nowhere
    }
}

} // namespace card
