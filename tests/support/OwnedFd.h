/*
 * Holds one file descriptor and closes it when destroyed or reset; moving hands the descriptor
 * over and leaves the source at -1, so each descriptor is closed once.
 */
#pragma once
// A file descriptor that closes itself.

#include <unistd.h>
#include <utility>

namespace cardtest {

class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        // Self-move is skipped, because reset() here would close the very descriptor about to be
        // kept.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace cardtest
