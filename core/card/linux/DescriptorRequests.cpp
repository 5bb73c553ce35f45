#include "core/card/linux/DescriptorRequests.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace card {

namespace {

RequestRead requestReadOf(const SystemStatus& status) {
    if (!status.ok()) return {{BlockRead::Status::Error, status.errorNumber}, status.bytes};
    return {{BlockRead::Status::Block, 0}, status.bytes};
}

} // namespace

SystemStatus preadFully(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SystemStatus::failure(errno, filled);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return {filled, 0};
}

SystemStatus pwriteFully(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put =
            ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(offset + written));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return SystemStatus::failure(errno, written);
        if (put == 0) return SystemStatus::failure(ENOSPC, written);
        written += static_cast<std::size_t>(put);
    }
    return {written, 0};
}

UncachedSwitch::UncachedSwitch(int fd) : fd_(fd) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0) flagsBefore_ = flags;
}

UncachedSwitch::~UncachedSwitch() {
    if (flagsBefore_) ::fcntl(fd_, F_SETFL, *flagsBefore_);
}

bool DescriptorRequests::goPastTheCache() {
    if (!uncached_) uncached_.emplace(fd_);
    return uncached_->active();
}

RequestRead DescriptorRequests::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    return requestReadOf(preadFully(fd_, bytes, offset));
}

RequestRead DescriptorRequests::readPastCacheAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    if (uncached_ && uncached_->active()) return readAt(offset, bytes);
    const UncachedSwitch uncached(fd_);
    if (!uncached.active()) return readThroughDroppedCache(offset, bytes);
    const RequestRead read = readAt(offset, bytes);
    // A card whose sectors the system tells wrong refuses a range of part
    // sectors past the cache.
    if (read.result.status == BlockRead::Status::Error && read.result.errorNumber == EINVAL)
        return readThroughDroppedCache(offset, bytes);
    return read;
}

// The cache's copy of the range is dropped (after a flush it holds nothing
// unwritten), so that a read through the cache fetches the range from the
// card afresh. Whole pages only are dropped: the range is widened to them.
RequestRead DescriptorRequests::readThroughDroppedCache(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t from = offset / pageSize * pageSize;
    const std::uint64_t to = (offset + bytes.size() + pageSize - 1) / pageSize * pageSize;
    if (const int error =
            ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
        error != 0)
        return {{BlockRead::Status::Error, error}, 0};
    return requestReadOf(preadFully(fd_, bytes, offset));
}

BlockWrite DescriptorRequests::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (const SystemStatus written = pwriteFully(fd_, bytes, offset); !written.ok())
        return {false, written.errorNumber};
    if (uncached_ && uncached_->active()) return {true, 0};
    if (const long error = pushThroughTheCache(offset, bytes.size()); error != 0) return {false, error};
    return {true, 0};
}

// Written through the cache, a request is pushed to the card at once and
// the one before it waited for, so that the bar shows what the card holds
// and a failed card write shows up within two requests of the block that
// failed. Two requests in flight keep the card busy all the time. 0, or the
// errno of a push that failed.
long DescriptorRequests::pushThroughTheCache(std::uint64_t offset, std::size_t size) {
    if (::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE) != 0)
        return errno;
    constexpr unsigned waitForAll = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    const bool waiting = pushedSize_ != 0;
    const std::uint64_t before = pushedOffset_;
    const std::size_t beforeSize = pushedSize_;
    pushedOffset_ = offset;
    pushedSize_ = size;
    if (waiting &&
        ::sync_file_range(fd_, static_cast<off_t>(before), static_cast<off_t>(beforeSize), waitForAll) != 0)
        return errno;
    return 0;
}

long DescriptorRequests::flush() { return ::fsync(fd_) == 0 ? 0 : errno; }

long DescriptorRequests::earlyEndErrorNumber() const { return EIO; }

} // namespace card
