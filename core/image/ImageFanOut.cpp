#include "core/image/ImageFanOut.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <exception>
#include <new>
#include <utility>

namespace card {

// One reader's bytes: the fan-out's pieces in turn, or, once it went back to
// the first byte after the first piece was gone, a source of its own.
class ImageFanOut::Reader final : public ImageSource {
public:
    Reader(ImageFanOut& fanOut, std::size_t index) : fanOut_(fanOut), index_(index) {
        const std::lock_guard lock(fanOut_.mutex_);
        ++fanOut_.readersAlive_;
    }
    ~Reader() override {
        if (!own_) fanOut_.leave(index_);
        const std::lock_guard lock(fanOut_.mutex_);
        --fanOut_.readersAlive_;
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    SourceRead read(std::span<std::uint8_t> bytes) override {
        if (own_) return own_->read(bytes);
        while (!bytes.empty()) {
            if (!piece_) {
                piece_ = fanOut_.pieceFor(index_, pieceIndex_);
                offset_ = 0;
                // Gone before this reader took it: no bytes to go on with,
                // and never taken for the image's end.
                if (!piece_) return {0, true, EIO, 0};
            }
            if (offset_ < piece_->bytes.size()) {
                const std::size_t count = std::min(bytes.size(), piece_->bytes.size() - offset_);
                std::memcpy(bytes.data(), piece_->bytes.data() + offset_, count);
                offset_ += count;
                return {count, false, 0, 0};
            }
            if (piece_->last) return piece_->failure;
            piece_.reset();
            ++pieceIndex_;
        }
        return {};
    }

    bool rewind() override {
        if (own_) return own_->rewind();
        piece_ = fanOut_.pieceFor(index_, 0);
        pieceIndex_ = 0;
        offset_ = 0;
        if (piece_) return true;
        // The first piece is gone: the others go on without this reader.
        fanOut_.leave(index_);
        own_ = fanOut_.reopen_ ? fanOut_.reopen_() : nullptr;
        if (own_) return true;
        own_ = std::make_unique<NoBytes>();
        return false;
    }

    bool everyPartChecked() const override {
        if (own_) return own_->everyPartChecked();
        return !piece_ || piece_->everyPartChecked;
    }

private:
    // A reader whose bytes could not be had again: it reads nothing.
    class NoBytes final : public ImageSource {
    public:
        SourceRead read(std::span<std::uint8_t>) override { return {}; }
        bool rewind() override { return false; }
    };

    ImageFanOut& fanOut_;
    std::size_t index_;
    std::shared_ptr<const Piece> piece_;
    std::size_t pieceIndex_ = 0;
    std::size_t offset_ = 0;
    std::unique_ptr<ImageSource> own_; // once it left the fan-out
};

ImageFanOut::ImageFanOut(std::unique_ptr<ImageSource> bytes, std::size_t readers, Reopen reopen,
                         std::size_t piecesAhead)
    : bytes_(std::move(bytes)), reopen_(std::move(reopen)), piecesAhead_(std::max<std::size_t>(piecesAhead, 1)),
      endPiece_(std::make_shared<const Piece>(Piece{{}, true, {}, true})), at_(readers, std::size_t{0}) {}

ImageFanOut::~ImageFanOut() {
    // A reader left behind refers to this fan-out: its next read would read
    // freed memory. Said here, where the fault is, not wherever that lands.
    const std::lock_guard lock(mutex_);
    if (readersAlive_ != 0) std::terminate();
}

std::unique_ptr<ImageSource> ImageFanOut::reader(std::size_t index) {
    return std::make_unique<Reader>(*this, index);
}

std::shared_ptr<const ImageFanOut::Piece> ImageFanOut::pieceFor(std::size_t reader, std::size_t index) {
    std::unique_lock lock(mutex_);
    at_[reader] = index;
    dropPassedPieces();
    changed_.notify_all(); // a reader moving on may let the fastest read further
    for (;;) {
        if (index < firstKept_) return nullptr;
        if (index < firstKept_ + pieces_.size()) return pieces_[index - firstKept_];
        if (ended_) return endPiece_;
        if (!reading_ && index - slowest() < piecesAhead_) {
            // Read without the lock: the others go on with the pieces they have.
            reading_ = true;
            lock.unlock();
            std::shared_ptr<const Piece> piece = readPieceOrFailure();
            lock.lock();
            reading_ = false;
            ended_ = piece->last;
            pieces_.push_back(std::move(piece));
            changed_.notify_all();
            continue;
        }
        changed_.wait(lock);
    }
}

std::shared_ptr<const ImageFanOut::Piece> ImageFanOut::readPieceOrFailure() {
    // The source may have given bytes of the lost piece before it threw:
    // every reader meets the failure where the piece would have begun, none
    // reads on as if nothing was lost, and no exception leaves the reader's
    // thread of the card that happened to read it.
    auto failed = [](long errorNumber) {
        auto piece = std::make_shared<Piece>();
        piece->last = true;
        piece->failure = {0, true, errorNumber, 0};
        return piece;
    };
    try {
        return readPiece();
    } catch (const std::bad_alloc&) {
        return failed(ENOMEM);
    } catch (...) {
        return failed(EIO);
    }
}

std::shared_ptr<const ImageFanOut::Piece> ImageFanOut::readPiece() {
    auto piece = std::make_shared<Piece>();
    piece->bytes.resize(kPieceBytes);
    std::size_t got = 0;
    while (got < piece->bytes.size()) {
        const SourceRead read = bytes_->read(std::span(piece->bytes).subspan(got));
        got += read.bytes;
        if (read.failed) {
            piece->last = true;
            piece->failure = {0, true, read.errorNumber, read.memoryNeeded};
            break;
        }
        if (read.bytes == 0) {
            piece->last = true;
            break;
        }
    }
    piece->bytes.resize(got);
    piece->everyPartChecked = bytes_->everyPartChecked();
    return piece;
}

void ImageFanOut::leave(std::size_t reader) {
    {
        const std::lock_guard lock(mutex_);
        at_[reader].reset();
        dropPassedPieces();
    }
    changed_.notify_all();
}

std::size_t ImageFanOut::slowest() const {
    std::size_t slowest = std::numeric_limits<std::size_t>::max();
    for (const std::optional<std::size_t>& at : at_) {
        if (at) slowest = std::min(slowest, *at);
    }
    return slowest;
}

void ImageFanOut::dropPassedPieces() {
    const std::size_t keepFrom = slowest();
    while (!pieces_.empty() && firstKept_ < keepFrom) {
        pieces_.pop_front();
        ++firstKept_;
    }
}

} // namespace card
