#pragma once
// One image's bytes read once and handed to several readers, each at its own
// pace, in threads of their own: cards written from one image take it from
// here, so that the file is read, and a packed image unpacked, once however
// many cards there are. The pieces read stay until the last reader still
// reading has passed them, and the fastest reader is held back at most
// kPiecesAhead pieces beyond the slowest, so the memory held stays a few MiB
// whatever the image's size. A reader that goes (its card failed) holds
// nobody back from then on.

#include "core/image/ImageSource.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace card {

class ImageFanOut {
public:
    static constexpr std::size_t kPieceBytes = 1024 * 1024;
    static constexpr std::size_t kPiecesAhead = 16;

    // The bytes afresh from their first, for a reader that goes back to the
    // first byte once the pieces there are gone; nothing when they cannot be.
    using Reopen = std::function<std::unique_ptr<ImageSource>()>;

    // `bytes` read once for `readers` readers, each of which starts at the
    // first byte and holds the others back until it goes.
    ImageFanOut(std::unique_ptr<ImageSource> bytes, std::size_t readers, Reopen reopen,
                std::size_t piecesAhead = kPiecesAhead);
    ~ImageFanOut();
    ImageFanOut(const ImageFanOut&) = delete;
    ImageFanOut& operator=(const ImageFanOut&) = delete;

    // Reader `index`'s source, once for each index: the bytes in order, as
    // the one source gave them, its failure included. The fan-out outlives it.
    std::unique_ptr<ImageSource> reader(std::size_t index);

private:
    // What one read of the source brought: up to kPieceBytes, and what ended
    // the source there, if anything did.
    struct Piece {
        std::vector<std::uint8_t> bytes;
        bool last = false;      // nothing follows: the source ended or failed
        SourceRead failure;     // failed: how the source failed after `bytes`
        bool everyPartChecked = true;
    };
    class Reader;

    // Piece `index` for reader `reader`, read first when it is the next one
    // and the slowest reader lets it be; an empty last piece beyond the last
    // one; nothing when the piece is gone (a reader gone back to its first
    // byte late).
    std::shared_ptr<const Piece> pieceFor(std::size_t reader, std::size_t index);
    std::shared_ptr<const Piece> readPiece();
    // readPiece(), or a failed last piece when the source threw.
    std::shared_ptr<const Piece> readPieceOrFailure();
    void leave(std::size_t reader);
    std::size_t slowest() const;
    void dropPassedPieces();

    std::unique_ptr<ImageSource> bytes_;
    Reopen reopen_;
    std::size_t piecesAhead_;
    std::shared_ptr<const Piece> endPiece_; // what lies beyond the last piece

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const Piece>> pieces_; // from piece firstKept_ on
    std::size_t firstKept_ = 0;
    bool reading_ = false; // a reader reads the next piece, the lock let go
    bool ended_ = false;   // the last piece is read
    std::vector<std::optional<std::size_t>> at_; // each reader's piece; nothing once it went
};

} // namespace card
