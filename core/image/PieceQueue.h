#pragma once
// Pieces of an image's bytes handed from one thread to another, a few MiB at
// most waiting between them: the giver waits for room, the taker for a
// piece, so that a fast side never runs far ahead of a slow one. Either side
// may close its end: the giver when it has no more (the taker still gets
// what waits, then nothing), the taker when it wants no more (the giver's
// puts fail from then on).
//
// Threads: made for one giving thread and one taking thread; every call may
// come from any thread. mutex_ guards the pieces waiting and both ends'
// closing; changed_ wakes a giver waiting for room and a taker waiting for a
// piece.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace card {

class PieceQueue {
public:
    using Piece = std::vector<std::uint8_t>;

    // 1 MiB pieces, four of them waiting: a card takes one in a few tens of
    // milliseconds, which leaves the other side room for its slower moments
    // without holding much memory.
    static constexpr std::size_t kPieceSize = 1024 * 1024;
    static constexpr std::size_t kMostWaiting = 4;

    // Waits for room; false, and `piece` dropped, when the taker has closed
    // its end, or `stop` is requested meanwhile. The giver puts nothing after
    // closeGiving().
    bool put(Piece piece, std::stop_token stop = {});
    // Waits for a piece; nothing once the giver has closed its end and every
    // piece is taken, or when `stop` is requested meanwhile.
    std::optional<Piece> take(std::stop_token stop = {});

    // The giver has no more: take() gives what waits, then nothing.
    void closeGiving();
    // The taker wants no more: the pieces still waiting are dropped, and
    // every put() fails from now on, a waiting one too.
    void closeTaking();

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Piece> pieces_;
    bool givingClosed_ = false;
    bool takingClosed_ = false;
};

} // namespace card
