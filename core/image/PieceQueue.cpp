/*
 * Hands bounded pieces from one giving thread to one taking thread, with every wait on changed_
 * made under mutex_. notify_all wakes both kinds of waiter, since they share one variable.
 */
#include "core/image/PieceQueue.h"

#include <utility>

namespace card {

bool PieceQueue::put(Piece piece, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const bool ready =
        changed_.wait(lock, stop, [this] { return pieces_.size() < kMostWaiting || takingClosed_; });
    // Closing the taking end also ends the wait, so the flag is checked again rather than pushing.
    if (!ready || takingClosed_) return false;
    pieces_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
    return true;
}

std::optional<PieceQueue::Piece> PieceQueue::take(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [this] { return !pieces_.empty() || givingClosed_; })) return std::nullopt;
    // Woken by the giver's closing with nothing left, which is the end.
    if (pieces_.empty()) return std::nullopt;
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return piece;
}

void PieceQueue::closeGiving() {
    {
        const std::lock_guard lock(mutex_);
        givingClosed_ = true;
    }
    changed_.notify_all();
}

void PieceQueue::closeTaking() {
    {
        const std::lock_guard lock(mutex_);
        takingClosed_ = true;
        pieces_.clear();
    }
    changed_.notify_all();
}

} // namespace card
