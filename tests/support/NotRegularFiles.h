#pragma once
// What else than a regular file can stand under an image's name: FIFOs,
// sockets, device nodes. A test plants them to see them refused and left as
// they were.

#include "tests/support/OwnedFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace cardtest {

inline std::runtime_error plantingFailed(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// A FIFO. Held: the test keeps it open for reading and writing, so that an
// open of either kind goes through at once rather than waiting for the other
// end, and what anyone writes into it can be read back.
inline OwnedFd plantFifo(const std::string& path, bool held) {
    if (::mkfifo(path.c_str(), 0666) != 0) throw plantingFailed("mkfifo", path);
    if (!held) return OwnedFd();
    OwnedFd fifo(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fifo.get() < 0) throw plantingFailed("open", path);
    return fifo;
}

// A Unix socket that listens under the name for as long as the result lives.
inline OwnedFd plantSocket(const std::string& path) {
    OwnedFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    path.copy(address.sun_path, path.size());
    if (socket.get() < 0 || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 1) != 0)
        throw plantingFailed("bind", path);
    return socket;
}

// A copy of /dev/null, as root may make one anywhere devices are allowed.
inline void plantNullDevice(const std::string& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) throw plantingFailed("mknod", path);
}

// The kind of what stands under the name (S_IFREG, S_IFLNK, ...), links not
// followed; 0 for nothing.
inline mode_t fileTypeAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Bytes that someone wrote into a held FIFO and no one has read yet.
inline std::size_t bytesWaitingIn(const OwnedFd& fifo) {
    char buffer[4096];
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fifo.get(), buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(got);
    return total;
}

} // namespace cardtest
