#include "core/card/linux/LinuxDeviceHandle.h"

#include "core/card/linux/SysfsDisks.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace card {
namespace {

// Writes are pushed to the card a stretch at a time: the write-back of each
// finished stretch starts at once, and the stretch before it is waited for,
// so that the bar shows what the card holds and a failed card write shows up
// within two stretches of the block that failed. Two stretches in flight keep
// the card busy all the time.
constexpr std::uint64_t kWriteStretchBytes = 1024 * 1024;

// After a failed read through the cache, this much of the card is read block
// by block past the cache: more than the kernel's read-ahead window, which a
// single bad sector fails as a whole.
constexpr std::uint64_t kUncachedStretchBytes = 1024 * 1024;

// Reads through the cache ask for this much at a time (a block at a time,
// the calls, not the card, would set the pace).
constexpr std::uint64_t kReadStretchBytes = 1024 * 1024;

bool isInterrupted(ssize_t result) { return result < 0 && errno == EINTR; }

std::optional<std::uint64_t> blockDeviceSizeOf(int fd) {
    std::uint64_t sizeBytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &sizeBytes) != 0) return std::nullopt;
    return sizeBytes;
}

} // namespace

LinuxDeviceHandle::LinuxDeviceHandle(int fd, std::filesystem::path sysfsRoot)
    : fd_(fd), sysfsRoot_(std::move(sysfsRoot)), cardLength_(blockDeviceSizeOf(fd)) {}

// The requests past the cache, on the card's own descriptor switched to
// O_DIRECT for the write.
class LinuxDeviceHandle::DirectRequests final : public RequestDevice {
public:
    explicit DirectRequests(const LinuxDeviceHandle& handle) : handle_(handle) {}

    RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::pread(handle_.fd_, bytes.data() + filled, bytes.size() - filled,
                                        static_cast<off_t>(offset + filled));
            if (isInterrupted(got)) continue;
            if (got < 0) return {{BlockRead::Status::Error, errno}, filled};
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        return {{BlockRead::Status::Block, 0}, filled};
    }
    BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return handle_.writeWhole(offset, bytes);
    }
    long flush() override { return ::fsync(handle_.fd_) == 0 ? 0 : errno; }
    long earlyEndErrorNumber() const override { return EIO; }

private:
    const LinuxDeviceHandle& handle_;
};

// The blocks still waiting reach the card even after a failure, as they
// would have had each been handed over at once.
LinuxDeviceHandle::~LinuxDeviceHandle() {
    if (requests_) requests_->writeOutRemaining();
    restoreBlockSize();
    ::close(fd_);
}

std::optional<std::int32_t> LinuxDeviceHandle::queryMediaType() {
    int sectorSize = 0;
    if (!sizeInBytes() || ::ioctl(fd_, BLKSSZGET, &sectorSize) != 0) return std::nullopt;
    return diskOfDescriptorIsRemovable() ? kMediaTypeRemovable : kMediaTypeFixed;
}

std::optional<std::uint64_t> LinuxDeviceHandle::sizeInBytes() { return blockDeviceSizeOf(fd_); }

bool LinuxDeviceHandle::isReadOnly() const {
    int readOnly = 0;
    return ::ioctl(fd_, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

std::optional<dev_t> LinuxDeviceHandle::deviceNumber() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    return info.st_rdev;
}

// The kernel fails a whole read-ahead window when one sector in it is bad.
// After such a failure the blocks are read one by one past the cache, so
// that every readable block is kept and a failure names the block that
// really cannot be read.
BlockRead LinuxDeviceHandle::readBlock(Block& buffer) {
    if (position_ >= uncachedUntil_) {
        if (uncachedUntil_ != 0 && readPastTheCache(false)) uncachedUntil_ = 0;
        const BlockRead read = readCached(buffer);
        if (read.status != BlockRead::Status::Error) return advancedBy(read);
        if (!readPastTheCache(true)) return read;
        uncachedUntil_ = position_ + kUncachedStretchBytes;
        cachedReadError_ = read.errorNumber;
    }
    return advancedBy(readUncached(buffer));
}

// The blocks of the stretch read ahead that holds the position, handed on in
// one call; a block that needs a read of the card goes through readBlock(),
// one at a time, with everything it does about failures.
BlocksRead LinuxDeviceHandle::readBlocks(std::span<Block> blocks) {
    if (blocks.empty()) return {};
    const bool aheadHolds = position_ >= aheadStart_ && position_ < aheadStart_ + ahead_.size();
    // After a failure, until readBlock() has gone back to the cache.
    if (uncachedUntil_ != 0 || !aheadHolds) {
        const BlockRead read = readBlock(blocks.front());
        return {read.status == BlockRead::Status::Block ? std::size_t{1} : std::size_t{0}, read};
    }
    const auto at = static_cast<std::size_t>(position_ - aheadStart_);
    const std::size_t count = std::min((ahead_.size() - at) / kBlockSize, blocks.size());
    std::memcpy(blocks.front().data(), ahead_.data() + at, count * kBlockSize);
    position_ += count * kBlockSize;
    return {count, {BlockRead::Status::Block, 0}};
}

// Past the cache in whole requests where the card takes them, a failed
// request reported by the block that completed it; otherwise through the
// cache, each finished stretch pushed to the card.
BlockWrite LinuxDeviceHandle::writeBlock(const Block& buffer) {
    if (!writing_) startWriting();
    if (requests_) return requests_->writeBlock(buffer);
    if (const BlockWrite written = writeWhole(position_, buffer); !written.ok) return written;
    position_ += buffer.size();
    if (position_ % kWriteStretchBytes == 0) {
        if (const long error = pushFinishedStretch(); error != 0) return {false, error};
    }
    return {true, 0};
}

// A piece at once past the cache; through the cache block by block, as the
// stretches are pushed.
BlocksWritten LinuxDeviceHandle::writeBlocks(std::span<const Block> blocks) {
    if (blocks.empty()) return {};
    if (!writing_) startWriting();
    if (requests_) return requests_->writeBlocks(blocks);
    return DeviceHandle::writeBlocks(blocks);
}

long LinuxDeviceHandle::flushToMedium() {
    if (requests_) return requests_->flush();
    return ::fsync(fd_) == 0 ? 0 : errno;
}

// Through the card's own descriptor switched past the cache, as after a
// failed read, and back to what it was.
BlockRead LinuxDeviceHandle::readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // After a write past the cache, through its requests, in whole sectors.
    if (requests_) return requests_->readBack(offset, buffer);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_DIRECT) != 0) return readBackThroughDroppedCache(offset, buffer);
    const BlockRead read = readWhole(offset, buffer);
    ::fcntl(fd_, F_SETFL, flags);
    // A card whose sectors are larger than a block refuses a range of part
    // sectors past the cache.
    if (read.status == BlockRead::Status::Error && read.errorNumber == EINVAL)
        return readBackThroughDroppedCache(offset, buffer);
    return read;
}

// The cache's copy of the range is dropped (after the flush it holds nothing
// unwritten), so that a read through the cache fetches the range from the
// card afresh. Whole pages only are dropped: the range is widened to them.
BlockRead LinuxDeviceHandle::readBackThroughDroppedCache(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t from = offset / pageSize * pageSize;
    const std::uint64_t to = (offset + buffer.size() + pageSize - 1) / pageSize * pageSize;
    if (const int error = ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from),
                                          POSIX_FADV_DONTNEED);
        error != 0)
        return {BlockRead::Status::Error, error};
    return readWhole(offset, buffer);
}

BlockRead LinuxDeviceHandle::readWhole(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got =
            ::pread(fd_, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
        if (isInterrupted(got)) continue;
        if (got < 0) return {BlockRead::Status::Error, errno};
        // A block device's size is a whole number of its sectors, so the volume
        // cannot end inside a block; a trailing part block is not a block.
        if (got == 0) return endAt(offset + filled);
        filled += static_cast<std::size_t>(got);
    }
    return {BlockRead::Status::Block, 0};
}

// A read that stops short at `offset` has met the volume's end, unless the
// card's length lies beyond it: a card pulled from its reader reads as empty
// once the kernel has set its size to 0, and its image must not end there
// and be called done.
BlockRead LinuxDeviceHandle::endAt(std::uint64_t offset) const {
    if (cardLength_ && offset < *cardLength_) return {BlockRead::Status::Error, EIO};
    return {BlockRead::Status::EndOfVolume, 0};
}

BlockRead LinuxDeviceHandle::advancedBy(BlockRead read) {
    if (read.status == BlockRead::Status::Block) position_ += kBlockSize;
    return read;
}

// Served from the stretch read ahead in one call; a failed call is read
// again block by block past the cache (readBlock), from the block asked for.
BlockRead LinuxDeviceHandle::readCached(Block& buffer) {
    if (position_ < aheadStart_ || position_ >= aheadStart_ + ahead_.size()) {
        if (const BlockRead filled = fillAhead(); filled.status != BlockRead::Status::Block) return filled;
    }
    const auto at = static_cast<std::ptrdiff_t>(position_ - aheadStart_);
    std::copy_n(ahead_.begin() + at, kBlockSize, buffer.begin());
    return {BlockRead::Status::Block, 0};
}

// Up to the end of the stretch that holds the position, and not beyond the
// card: whole blocks, or why not one came.
BlockRead LinuxDeviceHandle::fillAhead() {
    aheadStart_ = position_;
    std::uint64_t length = kReadStretchBytes - position_ % kReadStretchBytes;
    if (cardLength_) length = std::min(length, *cardLength_ > position_ ? *cardLength_ - position_ : 0);
    length = length / kBlockSize * kBlockSize;
    ahead_.resize(static_cast<std::size_t>(length));
    std::size_t filled = 0;
    BlockRead stop{BlockRead::Status::Block, 0};
    while (filled < ahead_.size()) {
        const ssize_t got =
            ::pread(fd_, ahead_.data() + filled, ahead_.size() - filled, static_cast<off_t>(position_ + filled));
        if (isInterrupted(got)) continue;
        if (got < 0) {
            stop = {BlockRead::Status::Error, errno};
            break;
        }
        if (got == 0) {
            stop = endAt(position_ + filled);
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ahead_.resize(filled / kBlockSize * kBlockSize);
    if (!ahead_.empty()) return {BlockRead::Status::Block, 0};
    return length == 0 ? endAt(position_) : stop;
}

// The card's own descriptor, switched past the cache and back: a second
// open of the device would need the right to open it, which a card opened
// through the desktop's disk service does not give. Reads name their
// position, so the switch affects nothing else.
bool LinuxDeviceHandle::readPastTheCache(bool uncached) const {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd_, F_SETFL, uncached ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

BlockRead LinuxDeviceHandle::readUncached(Block& buffer) {
    ssize_t got = -1;
    do {
        got = ::pread(fd_, uncachedBlock_.data(), uncachedBlock_.size(), static_cast<off_t>(position_));
    } while (isInterrupted(got));
    if (got == 0) return endAt(position_);
    if (got < 0) {
        // A card whose sectors are larger than a block cannot be read a block
        // at a time past the cache: the failure that led here stands.
        return {BlockRead::Status::Error, errno == EINVAL ? cachedReadError_ : errno};
    }
    if (static_cast<std::size_t>(got) != uncachedBlock_.size())
        return endAt(position_ + static_cast<std::uint64_t>(got));
    buffer = uncachedBlock_;
    return {BlockRead::Status::Block, 0};
}

// A 512-byte write into a cache page of a larger block size makes the kernel
// read the page from the card first. The card was opened exclusively, so its
// block size may be set for the length of the write. Without the right to
// (a card opened through the desktop's disk service), the pages are read
// ahead of the writes instead, in large requests that do not hold them up.
void LinuxDeviceHandle::startWriting() {
    writing_ = true;
    if (writeDirect()) return;
    int current = 0;
    if (::ioctl(fd_, BLKBSZGET, &current) != 0 || current == static_cast<int>(kBlockSize)) return;
    int wanted = static_cast<int>(kBlockSize);
    if (::ioctl(fd_, BLKBSZSET, &wanted) == 0) {
        blockSizeBeforeWrite_ = current;
        return;
    }
    readingAhead_ = true;
    readAhead(0, 2 * kWriteStretchBytes);
}

// The descriptor switched past the cache for the rest of its life (the read
// back reads past it too), and the requests made in the card's own sectors;
// false where the card's descriptor does not take it.
bool LinuxDeviceHandle::writeDirect() {
    const int flags = ::fcntl(fd_, F_GETFL);
    int sectorSize = 0;
    if (flags < 0 || ::ioctl(fd_, BLKSSZGET, &sectorSize) != 0 || sectorSize <= 0) return false;
    if (::fcntl(fd_, F_SETFL, flags | O_DIRECT) != 0) return false;
    direct_ = std::make_unique<DirectRequests>(*this);
    requests_ = std::make_unique<BlockRequests>(*direct_, cardLength_, kRequestBytes,
                                                static_cast<std::size_t>(sectorSize));
    return true;
}

// Best effort: a card that has gone away has no block size to restore, and
// a card that stays keeps its data whatever its block size.
void LinuxDeviceHandle::restoreBlockSize() {
    if (!blockSizeBeforeWrite_) return;
    int size = *blockSizeBeforeWrite_;
    ::ioctl(fd_, BLKBSZSET, &size);
}

void LinuxDeviceHandle::readAhead(std::uint64_t from, std::uint64_t length) const {
    ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

// Called when position_ has just completed a stretch. 0, or the error
// number of a write-back that failed.
long LinuxDeviceHandle::pushFinishedStretch() {
    const std::uint64_t finished = position_ - kWriteStretchBytes;
    if (::sync_file_range(fd_, static_cast<off_t>(finished), kWriteStretchBytes, SYNC_FILE_RANGE_WRITE) != 0)
        return errno;
    if (readingAhead_) readAhead(position_ + kWriteStretchBytes, kWriteStretchBytes);
    if (finished == 0) return 0;
    constexpr unsigned waitForAll = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(fd_, static_cast<off_t>(finished - kWriteStretchBytes), kWriteStretchBytes, waitForAll) != 0)
        return errno;
    return 0;
}

// Asked of the device the descriptor really is, not of the name looked up
// before the open: the name may have gone to another disk in between.
bool LinuxDeviceHandle::diskOfDescriptorIsRemovable() const {
    const std::optional<dev_t> number = deviceNumber();
    if (!number) return false;
    const auto device = sysfsDeviceOf(sysfsRoot_, major(*number), minor(*number));
    return device && isRemovableDisk(sysfsRoot_, device->diskDir);
}

// One request past the cache where the card takes it (the kernel then sends
// it whole, and a program killed during the call leaves all of it or none),
// through the cache otherwise (a part sector of a card with large ones);
// forced to the card either way.
BlockWrite LinuxDeviceHandle::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!writing_) startWriting();
    if (requests_) {
        const long error = requests_->writeAt(offset, bytes);
        return {error == 0, error};
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    const bool uncached = flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
    BlockWrite written = writeWhole(offset, bytes);
    if (uncached) ::fcntl(fd_, F_SETFL, flags);
    if (!written.ok && uncached && written.errorNumber == EINVAL) written = writeWhole(offset, bytes);
    if (!written.ok) return written;
    if (::fsync(fd_) != 0) return {false, errno};
    position_ = offset + bytes.size();
    return {true, 0};
}

BlockWrite LinuxDeviceHandle::writeWhole(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put =
            ::pwrite(fd_, bytes.data() + written, bytes.size() - written, static_cast<off_t>(offset + written));
        if (isInterrupted(put)) continue;
        if (put < 0) return {false, errno};
        if (put == 0) return {false, ENOSPC};
        written += static_cast<std::size_t>(put);
    }
    return {true, 0};
}

} // namespace card
