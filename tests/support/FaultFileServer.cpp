// A file system of one file, card.bin, that serves a backing file and fails
// reads or writes of a chosen byte range with EIO, and can be slow to take
// writes. A loop device over card.bin is then a card with a bad sector, or a
// slow card that fails to write at a chosen block: real I/O errors through
// the real kernel paths. Every request reaches this server (direct I/O), so
// a fault hits exactly the requests that touch its range.
//
// It can also be a card that lies about its size, taking every write: with
// --wrap-at the file holds only that many bytes and every byte lives at its
// offset modulo that; with --drop-writes-from writes from that byte on are
// acknowledged and forgotten.
//
// And a card at a reader's pace, for the benchmarks: each request takes
// --request-us microseconds, and its bytes at --read-rate or --write-rate
// bytes a second, one request after the other.
//
// And a card that holds one request until a test lets it go, so that the
// test looks at (or ends) a program at a point of its choosing:
// --hold=read:BYTE:N or --hold=write:BYTE:N holds the Nth read or write that
// touches byte BYTE. The server then writes one byte to the descriptor
// --gate-fd names and serves nothing until it reads one from it, or the
// other end is closed. Requests are served one at a time, so every other
// request waits too, as behind a card that stopped answering.
//
//   fault_file_server MOUNTPOINT BACKING_FILE [--fail-reads=START:LENGTH]
//                     [--fail-writes=START:LENGTH] [--write-delay-us=N]
//                     [--wrap-at=BYTES] [--drop-writes-from=BYTE]
//                     [--request-us=N] [--read-rate=BYTES] [--write-rate=BYTES]
//                     [--hold=read|write:BYTE:N --gate-fd=FD]
//
// Runs in the foreground until it is unmounted or terminated.

#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kFilePath = "/card.bin";

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    bool overlaps(std::uint64_t offset, std::uint64_t size) const {
        return length != 0 && offset < start + length && start < offset + size;
    }
};

// The one request held until the test lets it go.
struct Hold {
    bool writes = false;
    std::uint64_t byte = 0;
    std::uint64_t nth = 0; // 0: no request is held
    std::uint64_t seen = 0;
    int gate = -1;

    // Whether this request is the one, counting those that touch the byte.
    bool isTheOne(bool write, std::uint64_t offset, std::size_t size) {
        if (nth == 0 || write != writes || byte < offset || byte >= offset + size) return false;
        return ++seen == nth;
    }
    // Says the request is held, and waits until the test lets it go.
    void wait() const {
        const char held = 'h';
        while (::write(gate, &held, 1) < 0 && errno == EINTR) {
        }
        // A signal (the server told to end) lets it go too.
        char released = 0;
        (void)::read(gate, &released, 1);
    }
};

struct Server {
    int backing = -1;
    std::uint64_t size = 0;
    ByteRange failReads;
    ByteRange failWrites;
    std::chrono::microseconds writeDelay{0};
    std::uint64_t wrapAt = 0; // 0: every byte at its own place
    std::uint64_t dropWritesFrom = std::numeric_limits<std::uint64_t>::max();
    std::chrono::microseconds requestTime{0};
    std::uint64_t readRate = 0;  // bytes a second; 0: as fast as the backing file
    std::uint64_t writeRate = 0;
    Hold hold;

    std::uint64_t placeOf(std::uint64_t offset) const { return wrapAt == 0 ? offset : offset % wrapAt; }
    // How much from `offset` on lies in one piece of the backing file.
    std::size_t pieceAt(std::uint64_t offset, std::size_t size) const {
        if (wrapAt == 0) return size;
        return static_cast<std::size_t>(std::min<std::uint64_t>(size, wrapAt - offset % wrapAt));
    }
};

Server& server() { return *static_cast<Server*>(fuse_get_context()->private_data); }

// Holds a request until a card of the chosen pace would have done it: the
// time a request takes, and its bytes at the rate. The server takes one
// request at a time, as a card does.
class PacedRequest {
public:
    PacedRequest(std::size_t bytes, std::uint64_t rate) : doneAt_(std::chrono::steady_clock::now()) {
        doneAt_ += server().requestTime;
        if (rate > 0) doneAt_ += std::chrono::microseconds(bytes * 1000000 / rate);
    }
    ~PacedRequest() { std::this_thread::sleep_until(doneAt_); }
    PacedRequest(const PacedRequest&) = delete;
    PacedRequest& operator=(const PacedRequest&) = delete;

private:
    std::chrono::steady_clock::time_point doneAt_;
};

int getAttributes(const char* path, struct stat* info, fuse_file_info*) {
    *info = {};
    if (std::strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kFilePath) != 0) return -ENOENT;
    info->st_mode = S_IFREG | 0644;
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(server().size);
    return 0;
}

int readDirectory(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(entries, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(entries, "..", nullptr, 0, fuse_fill_dir_flags{});
    fill(entries, kFilePath + 1, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int openFile(const char* path, fuse_file_info* file) {
    if (std::strcmp(path, kFilePath) != 0) return -ENOENT;
    file->direct_io = 1;
    return 0;
}

// A read that reaches into the failing range gets what lies before it, as a
// disk that stops at a bad sector reports how far it came; a read that starts
// in the range fails.
int readFile(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
    if (server().hold.isTheOne(false, static_cast<std::uint64_t>(offset), size)) server().hold.wait();
    const PacedRequest paced(size, server().readRate);
    const ByteRange& failing = server().failReads;
    const auto start = static_cast<std::uint64_t>(offset);
    if (failing.overlaps(start, size)) {
        if (start >= failing.start) return -EIO;
        size = static_cast<std::size_t>(failing.start - start);
    }
    std::size_t done = 0;
    while (done < size) {
        const std::uint64_t at = start + done;
        const std::size_t piece = server().pieceAt(at, size - done);
        const ssize_t got = ::pread(server().backing, buffer + done, piece, static_cast<off_t>(server().placeOf(at)));
        if (got < 0) return -errno;
        done += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < piece) break;
    }
    return static_cast<int>(done);
}

int writeFile(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
    if (server().hold.isTheOne(true, static_cast<std::uint64_t>(offset), size)) server().hold.wait();
    const PacedRequest paced(size, server().writeRate);
    if (server().writeDelay.count() > 0) std::this_thread::sleep_for(server().writeDelay);
    if (server().failWrites.overlaps(static_cast<std::uint64_t>(offset), size)) return -EIO;
    if (static_cast<std::uint64_t>(offset) + size > server().size) return -ENOSPC;
    for (std::size_t done = 0; done < size;) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        const std::size_t piece = server().pieceAt(at, size - done);
        if (at < server().dropWritesFrom) {
            const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(piece, server().dropWritesFrom - at));
            const auto place = static_cast<off_t>(server().placeOf(at));
            const ssize_t put = ::pwrite(server().backing, buffer + done, kept, place);
            if (put < 0) return -errno;
            if (static_cast<std::size_t>(put) != kept) return -EIO;
        }
        done += piece;
    }
    return static_cast<int>(size);
}

int syncFile(const char*, int, fuse_file_info*) { return ::fsync(server().backing) == 0 ? 0 : -errno; }

std::optional<ByteRange> rangeOf(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return ByteRange{std::stoull(std::string(text.substr(0, colon))), std::stoull(std::string(text.substr(colon + 1)))};
}

// read|write:BYTE:N
bool parseHold(std::string_view text, Hold& hold) {
    const auto first = text.find(':');
    const auto second = text.find(':', first == std::string_view::npos ? first : first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view kind = text.substr(0, first);
    if (kind != "read" && kind != "write") return false;
    hold.writes = kind == "write";
    hold.byte = std::stoull(std::string(text.substr(first + 1, second - first - 1)));
    hold.nth = std::stoull(std::string(text.substr(second + 1)));
    return true;
}

bool parseOption(std::string_view option, Server& server) {
    constexpr std::string_view failReads = "--fail-reads=", failWrites = "--fail-writes=", delay = "--write-delay-us=",
                               wrapAt = "--wrap-at=", dropWritesFrom = "--drop-writes-from=",
                               requestTime = "--request-us=", readRate = "--read-rate=", writeRate = "--write-rate=",
                               hold = "--hold=", gateFd = "--gate-fd=";
    if (option.starts_with(hold)) return parseHold(option.substr(hold.size()), server.hold);
    if (option.starts_with(gateFd)) {
        server.hold.gate = std::stoi(std::string(option.substr(gateFd.size())));
        return true;
    }
    if (option.starts_with(failReads)) {
        const auto range = rangeOf(option.substr(failReads.size()));
        if (range) server.failReads = *range;
        return range.has_value();
    }
    if (option.starts_with(failWrites)) {
        const auto range = rangeOf(option.substr(failWrites.size()));
        if (range) server.failWrites = *range;
        return range.has_value();
    }
    if (option.starts_with(delay)) {
        server.writeDelay = std::chrono::microseconds(std::stoll(std::string(option.substr(delay.size()))));
        return true;
    }
    if (option.starts_with(wrapAt)) {
        server.wrapAt = std::stoull(std::string(option.substr(wrapAt.size())));
        return true;
    }
    if (option.starts_with(dropWritesFrom)) {
        server.dropWritesFrom = std::stoull(std::string(option.substr(dropWritesFrom.size())));
        return true;
    }
    if (option.starts_with(requestTime)) {
        server.requestTime = std::chrono::microseconds(std::stoll(std::string(option.substr(requestTime.size()))));
        return true;
    }
    if (option.starts_with(readRate)) {
        server.readRate = std::stoull(std::string(option.substr(readRate.size())));
        return true;
    }
    if (option.starts_with(writeRate)) {
        server.writeRate = std::stoull(std::string(option.substr(writeRate.size())));
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT BACKING_FILE [--fail-reads=START:LENGTH] "
                             "[--fail-writes=START:LENGTH] [--write-delay-us=N] [--wrap-at=BYTES] "
                             "[--drop-writes-from=BYTE] [--request-us=N] [--read-rate=BYTES] [--write-rate=BYTES] "
                             "[--hold=read|write:BYTE:N --gate-fd=FD]\n",
                     argv[0]);
        return 2;
    }
    Server state;
    for (int i = 3; i < argc; ++i) {
        if (!parseOption(argv[i], state)) {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    if (state.hold.nth != 0 && state.hold.gate < 0) {
        std::fprintf(stderr, "%s: --hold needs --gate-fd\n", argv[0]);
        return 2;
    }
    state.backing = ::open(argv[2], O_RDWR | O_CLOEXEC);
    struct stat backingInfo {};
    if (state.backing < 0 || ::fstat(state.backing, &backingInfo) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    state.size = static_cast<std::uint64_t>(backingInfo.st_size);

    fuse_operations operations{};
    operations.getattr = getAttributes;
    operations.readdir = readDirectory;
    operations.open = openFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.fsync = syncFile;
    // Foreground, one request at a time: a slow write holds up what follows it,
    // as on a card.
    std::vector<char*> fuseArguments{argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[1]};
    const int result = fuse_main(static_cast<int>(fuseArguments.size()), fuseArguments.data(), &operations, &state);
    ::close(state.backing);
    return result;
}
