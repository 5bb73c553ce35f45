#pragma once
// One image's bytes read once and handed to several readers, each at its own
// pace, in threads of their own: cards written from one image take it from
// here, so that the file is read, and a packed image unpacked, once however
// many cards there are. The pieces read stay until the last reader still
// reading has passed them, and the fastest reader is held back at most
// kPiecesAhead pieces beyond the slowest, so the memory held stays a few MiB
// whatever the image's size. A reader that goes (its card failed) holds
// nobody back from then on.
//
// Threads: each reader is read by one thread at a time, its card's own. The
// source is read by whichever reader first needs a piece not read
// yet, on that reader's thread and with the lock let go, one reader at a
// time (reading_); so it is never read by two threads at once, but not always
// by the same one, and must not be bound to a thread. mutex_ guards the
// pieces kept and where each reader stands; changed_ wakes the readers that
// wait for a piece, or for the slowest to move on.
//
// Ownership: the fan-out owns the source; each reader refers to the fan-out,
// which must outlive every reader it handed out.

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
    // Called on that reader's thread, by several readers at once perhaps; the
    // reader owns what it returns and reads it alone, outside the fan-out.
    using Reopen = std::function<std::unique_ptr<ImageSource>()>;

    // `bytes` read once for `readers` readers, each of which starts at the
    // first byte and holds the others back until it goes: a reader never
    // made, or made and then neither read nor destroyed, keeps the others
    // waiting for good kPiecesAhead pieces in. Nothing is read here: the
    // first reader to ask reads the first piece. A `piecesAhead` of 0 is
    // taken as 1.
    ImageFanOut(std::unique_ptr<ImageSource> bytes, std::size_t readers, Reopen reopen,
                std::size_t piecesAhead = kPiecesAhead);
    // Every reader must be destroyed before: each refers to the fan-out. A
    // reader still alive here ends the program (std::terminate) rather than
    // leave it to read freed memory later.
    ~ImageFanOut();
    ImageFanOut(const ImageFanOut&) = delete;
    ImageFanOut& operator=(const ImageFanOut&) = delete;

    // Reader `index`'s source, once for each index below `readers`: the
    // bytes in order, as the one source gave them, its failure included.
    // Never null. Destroying it lets the others go on without it; the
    // fan-out must outlive it. May be called on any thread.
    std::unique_ptr<ImageSource> reader(std::size_t index);

private:
    // What one read of the source brought: up to kPieceBytes, and what ended
    // the source there, if anything did.
    struct Piece {
        std::vector<std::uint8_t> bytes;
        bool last = false;      // nothing follows: the source ended or failed
        SourceRead failure;     // failed: how the source failed after `bytes`
        // The source's everyPartChecked() once this piece was read.
        bool everyPartChecked = true;
    };
    class Reader;

    // Piece `index` for reader `reader`, read first when it is the next one
    // and the slowest reader lets it be; an empty last piece beyond the last
    // one; nothing when the piece is gone (a reader gone back to its first
    // byte late). Called without the lock; waits under it, and lets it go
    // while it reads a piece.
    std::shared_ptr<const Piece> pieceFor(std::size_t reader, std::size_t index);
    // Called without the lock, by the one reader that set reading_.
    std::shared_ptr<const Piece> readPiece();
    // readPiece(), or a failed last piece when the source threw.
    std::shared_ptr<const Piece> readPieceOrFailure();
    // Reader `reader` holds nobody back from now on. Takes the lock.
    void leave(std::size_t reader);
    // Both with the lock held.
    std::size_t slowest() const;
    void dropPassedPieces();

    // Read only by the reader that set reading_, without the lock.
    std::unique_ptr<ImageSource> bytes_;
    // These three stay as made: read by every reader without the lock.
    Reopen reopen_;
    std::size_t piecesAhead_;
    std::shared_ptr<const Piece> endPiece_; // what lies beyond the last piece

    // Guards pieces_, firstKept_, reading_, ended_ and at_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const Piece>> pieces_; // from piece firstKept_ on
    std::size_t firstKept_ = 0;
    bool reading_ = false; // a reader reads the next piece, the lock let go
    bool ended_ = false;   // the last piece is read
    std::vector<std::optional<std::size_t>> at_; // each reader's piece; nothing once it went
    std::size_t readersAlive_ = 0; // made by reader() and not yet destroyed
};

} // namespace card
