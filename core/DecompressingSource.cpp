/*
 * Decodes a compressed image file on a worker thread into 1 MiB pieces, at most four of them
 * queued, which read() hands out in order into the caller's buffers. The thread reads the file in
 * kStreamBufferSize chunks, feeds them to the decoder and queues each full piece. When decoding
 * stops, it queues the partial piece and records an ending: a clean end, the file's error number,
 * or EIO for a damaged stream. Reads return that ending once the queue is empty. rewind() stops
 * the thread, drops every decoded byte, seeks to the file's start and decodes afresh.
 */
#include "DecompressingSource.h"

#include "Decompressor.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace card {
namespace {

// 1 MiB pieces, four of them ahead: a card write takes about one a few
// tens of milliseconds, so the decoder has room for its slower moments.
constexpr std::size_t kPieceSize = 1024 * 1024;
constexpr std::size_t kPiecesAhead = 4;

// The error number of a stream the decoder refuses or that ends inside a
// frame: the file was read, but it does not hold an image.
constexpr long kDamagedStream = EIO;

class DecompressingSource : public ImageSource {
public:
    DecompressingSource(FileStream file, Compression compression)
        : file_(std::move(file)), compression_(compression) {
        startDecoding();
    }
    DecompressingSource(const DecompressingSource&) = delete;
    DecompressingSource& operator=(const DecompressingSource&) = delete;
    ~DecompressingSource() override { stopDecoding(); }

    SourceRead read(std::span<std::uint8_t> bytes) override {
        // An empty buffer gets a zero result without waiting on the decoder.
        if (bytes.empty()) return {};
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pieces_.empty() || ending_; });
        // The ending is returned only when no pieces are left, so every decoded byte is read
        // before an end or error is reported. Later reads keep returning the same ending.
        if (pieces_.empty()) return *ending_;
        std::vector<std::uint8_t>& front = pieces_.front();
        // A read never crosses pieces. Example: a 4096-byte buffer with 1,046,528 of the front
        // piece's 1,048,576 bytes already taken gets 2048 bytes.
        const std::size_t count = std::min(bytes.size(), front.size() - frontTaken_);
        std::copy_n(front.begin() + static_cast<std::ptrdiff_t>(frontTaken_), count, bytes.begin());
        frontTaken_ += count;
        if (frontTaken_ == front.size()) {
            pieces_.pop_front();
            frontTaken_ = 0;
            lock.unlock();
            // This wakes the decoder if it is waiting in hand() for room in the queue.
            changed_.notify_all();
        }
        return {count, false, 0};
    }

    bool rewind() override {
        // The thread is joined before its state is cleared, so it cannot push into pieces_ or set
        // ending_ while they are being reset.
        stopDecoding();
        pieces_.clear();
        frontTaken_ = 0;
        ending_.reset();
        // This clears the last pass's error and end flags, so the new pass's ferror check starts
        // clean.
        std::clearerr(file_.get());
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
        startDecoding();
        return true;
    }

private:
    void startDecoding() {
        thread_ = std::jthread([this](std::stop_token stop) { decodeAll(stop); });
    }
    void stopDecoding() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
    }

    // Hands a decoded piece to the reads, once there is room for it; false
    // when the source is stopped meanwhile.
    bool hand(std::vector<std::uint8_t>&& piece, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        // The stop-aware wait returns false when a stop arrives while the queue is full, so
        // stopDecoding's join does not depend on a reader draining pieces.
        if (!changed_.wait(lock, stop, [this] { return pieces_.size() < kPiecesAhead; })) return false;
        pieces_.push_back(std::move(piece));
        lock.unlock();
        changed_.notify_all();
        return true;
    }
    void end(SourceRead ending) {
        {
            const std::lock_guard lock(mutex_);
            ending_ = ending;
        }
        changed_.notify_all();
    }

    void decodeAll(std::stop_token stop) {
        const std::unique_ptr<Decompressor> decoder = makeDecompressor(compression_);
        // With no decoder, reads get an ENOMEM error without any bytes.
        if (!decoder) return end({0, true, ENOMEM});
        std::vector<std::uint8_t> input(kStreamBufferSize);
        std::span<const std::uint8_t> pending;
        bool inputEnded = false;
        std::vector<std::uint8_t> piece(kPieceSize);
        std::size_t filled = 0;
        while (!stop.stop_requested()) {
            if (pending.empty() && !inputEnded) {
                // errno is reset so that a value set after fread belongs to this read. When fread
                // sets none, EIO stands in.
                errno = 0;
                const std::size_t got = std::fread(input.data(), 1, input.size(), file_.get());
                if (got < input.size() && std::ferror(file_.get())) {
                    piece.resize(filled);
                    // The bytes decoded before a file error are queued first, so reads receive
                    // them before the error.
                    if (filled > 0 && !hand(std::move(piece), stop)) return;
                    return end({0, true, errno != 0 ? errno : EIO});
                }
                // A short read without an error is the file's end, and it is passed to the decoder
                // as final input.
                inputEnded = got < input.size();
                pending = std::span(input).first(got);
            }
            const DecodeStep step = decoder->decode(pending, std::span(piece).subspan(filled), inputEnded);
            pending = pending.subspan(step.consumed);
            filled += step.produced;
            // A decoder still going that takes and gives nothing while the piece has room would
            // spin forever, so this counts as a damaged stream. A full piece is excluded because
            // it is handled below.
            const bool stuck = step.state == DecodeStep::State::Going && step.consumed == 0 && step.produced == 0 &&
                               filled < piece.size();
            if (step.state != DecodeStep::State::Going || stuck) {
                piece.resize(filled);
                if (filled > 0 && !hand(std::move(piece), stop)) return;
                const bool whole = step.state == DecodeStep::State::Ended;
                // Only Ended counts as a whole image. Any other state, or being stuck, reports
                // kDamagedStream.
                return end(whole ? SourceRead{0, false, 0} : SourceRead{0, true, kDamagedStream});
            }
            if (filled == piece.size()) {
                if (!hand(std::move(piece), stop)) return;
                // A new vector is made because the old one was moved into the queue.
                piece = std::vector<std::uint8_t>(kPieceSize);
                filled = 0;
            }
        }
    }

    FileStream file_;
    const Compression compression_;
    std::mutex mutex_;
    // The _any variant supplies the wait overload that takes a stop_token, which hand() uses.
    std::condition_variable_any changed_;
    std::deque<std::vector<std::uint8_t>> pieces_;
    std::size_t frontTaken_ = 0;          // of the front piece, by the reads
    std::optional<SourceRead> ending_;    // once the decoder is done: how the bytes end
    // Last: stopped and joined before anything it uses goes.
    std::jthread thread_;
};

} // namespace

bool decodesCompressedImages() { return true; }

std::unique_ptr<ImageSource> decompressingSource(FileStream file, Compression compression) {
    // Uncompressed files get no decoding source.
    if (compression == Compression::None) return nullptr;
    return std::make_unique<DecompressingSource>(std::move(file), compression);
}

} // namespace card
