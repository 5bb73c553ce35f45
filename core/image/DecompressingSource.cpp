#include "core/image/DecompressingSource.h"

#include "core/image/PieceQueue.h"
#include "core/image/codecs/Decompressor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace card {
namespace {

// The error number of a stream the decoder refuses or that ends inside a
// frame: the file was read, but it does not hold an image.
constexpr long kDamagedStream = EIO;

class DecompressingSource : public ImageSource {
public:
    DecompressingSource(std::unique_ptr<ImageSource> packed, Compression compression)
        : packed_(std::move(packed)), compression_(compression) {
        startDecoding();
    }
    DecompressingSource(const DecompressingSource&) = delete;
    DecompressingSource& operator=(const DecompressingSource&) = delete;
    ~DecompressingSource() override { stopDecoding(); }

    SourceRead read(std::span<std::uint8_t> bytes) override {
        if (bytes.empty()) return {};
        if (frontTaken_ == front_.size()) {
            std::optional<PieceQueue::Piece> next = pieces_->take();
            // The decoder has ended: its ending is set before it closed its end.
            if (!next) return ending_;
            front_ = std::move(*next);
            frontTaken_ = 0;
        }
        const std::size_t count = std::min(bytes.size(), front_.size() - frontTaken_);
        std::copy_n(front_.begin() + static_cast<std::ptrdiff_t>(frontTaken_), count, bytes.begin());
        frontTaken_ += count;
        return {count, false, 0};
    }

    // Known for the bytes decoded so far, and for the whole stream once it ended.
    bool everyPartChecked() const override { return everyFrameChecked_.load(); }

    bool rewind() override {
        stopDecoding();
        front_.clear();
        frontTaken_ = 0;
        if (!packed_->rewind()) return false;
        startDecoding();
        return true;
    }

private:
    void startDecoding() {
        ending_ = {};
        pieces_.emplace();
        thread_ = std::jthread([this](std::stop_token stop) { decodeAll(stop); });
    }
    void stopDecoding() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
    }

    // The bytes end as `ending` tells, after `last`, the piece decoded so far.
    void end(PieceQueue::Piece&& last, SourceRead ending, std::stop_token stop) {
        if (!last.empty() && !pieces_->put(std::move(last), stop)) return;
        ending_ = ending;
        pieces_->closeGiving();
    }

    void decodeAll(std::stop_token stop) {
        const std::unique_ptr<Decompressor> decoder = makeDecompressor(compression_);
        if (!decoder) return end({}, {0, true, ENOMEM}, stop);
        std::vector<std::uint8_t> input(kStreamBufferSize);
        std::span<const std::uint8_t> pending;
        bool inputEnded = false;
        PieceQueue::Piece piece(PieceQueue::kPieceSize);
        std::size_t filled = 0;
        while (!stop.stop_requested()) {
            if (pending.empty() && !inputEnded) {
                const SourceRead got = packed_->read(input);
                if (got.failed) {
                    piece.resize(filled);
                    return end(std::move(piece), {0, true, got.errorNumber != 0 ? got.errorNumber : EIO}, stop);
                }
                inputEnded = got.bytes == 0;
                pending = std::span(input).first(got.bytes);
            }
            const DecodeStep step = decoder->decode(pending, std::span(piece).subspan(filled), inputEnded);
            pending = pending.subspan(step.consumed);
            filled += step.produced;
            if (!decoder->everyFrameChecked()) everyFrameChecked_ = false;
            const bool stuck = step.state == DecodeStep::State::Going && step.consumed == 0 && step.produced == 0 &&
                               filled < piece.size();
            if (step.state != DecodeStep::State::Going || stuck) {
                piece.resize(filled);
                const bool whole = step.state == DecodeStep::State::Ended;
                return end(std::move(piece),
                           whole ? SourceRead{} : SourceRead{0, true, kDamagedStream, step.memoryNeeded}, stop);
            }
            if (filled == piece.size()) {
                if (!pieces_->put(std::move(piece), stop)) return;
                piece = PieceQueue::Piece(PieceQueue::kPieceSize);
                filled = 0;
            }
        }
    }

    std::unique_ptr<ImageSource> packed_;
    const Compression compression_;
    // Anew for each decoding from the start: a queue a decoder closed stays closed.
    std::optional<PieceQueue> pieces_;
    SourceRead ending_; // how the bytes end, set by the decoder before it closes its end
    std::atomic<bool> everyFrameChecked_{true};
    PieceQueue::Piece front_; // the piece the reads take from
    std::size_t frontTaken_ = 0;
    // Last: stopped and joined before anything it uses goes.
    std::jthread thread_;
};

} // namespace

bool decodesCompressedImages() { return true; }

std::unique_ptr<ImageSource> decompressingSource(std::unique_ptr<ImageSource> packed, Compression compression) {
    if (compression == Compression::None) return nullptr;
    return std::make_unique<DecompressingSource>(std::move(packed), compression);
}

} // namespace card
