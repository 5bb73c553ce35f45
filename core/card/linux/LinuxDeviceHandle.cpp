#include "core/card/linux/LinuxDeviceHandle.h"

#include "core/card/linux/SysfsDisks.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace card {
namespace {

std::optional<std::uint64_t> blockDeviceSizeOf(int fd) {
    std::uint64_t sizeBytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &sizeBytes) != 0) return std::nullopt;
    return sizeBytes;
}

// The card's logical sector, which requests past the cache are made of;
// nothing when the descriptor is no block device.
std::optional<std::size_t> sectorBytesOf(int fd) {
    int sectorSize = 0;
    if (::ioctl(fd, BLKSSZGET, &sectorSize) != 0 || sectorSize <= 0) return std::nullopt;
    return static_cast<std::size_t>(sectorSize);
}

} // namespace

LinuxDeviceHandle::LinuxDeviceHandle(int fd, std::filesystem::path sysfsRoot)
    : fd_(fd), sysfsRoot_(std::move(sysfsRoot)), device_(fd),
      requests_(device_, blockDeviceSizeOf(fd), kRequestBytes, sectorBytesOf(fd).value_or(kBlockSize)) {}

// The blocks still waiting reach the card even after a failure, as they
// would have had each been handed over at once.
LinuxDeviceHandle::~LinuxDeviceHandle() { requests_.writeOutRemaining(); }

// Nothing for a descriptor that is no block device.
std::optional<bool> LinuxDeviceHandle::isRemovable() {
    if (!sizeInBytes() || !sectorBytesOf(fd_.get())) return std::nullopt;
    return diskOfDescriptorIsRemovable();
}

std::optional<std::uint64_t> LinuxDeviceHandle::sizeInBytes() { return blockDeviceSizeOf(fd_.get()); }

bool LinuxDeviceHandle::isReadOnly() const {
    int readOnly = 0;
    return ::ioctl(fd_.get(), BLKROGET, &readOnly) == 0 && readOnly != 0;
}

std::optional<dev_t> LinuxDeviceHandle::deviceNumber() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    return info.st_rdev;
}

BlockRead LinuxDeviceHandle::readBlock(Block& buffer) { return requests_.readBlock(buffer); }

BlocksRead LinuxDeviceHandle::readBlocks(std::span<Block> blocks) { return requests_.readBlocks(blocks); }

// A write goes past the cache from its first block on, where the card's
// descriptor takes it: nothing waits in the system's cache, a 512-byte write
// into a cache page of a larger block size makes the kernel read nothing
// first, and the card's block size is left as it is.
BlockRequests& LinuxDeviceHandle::requestsForWriting() {
    if (!writing_) device_.goPastTheCache();
    writing_ = true;
    return requests_;
}

BlockWrite LinuxDeviceHandle::writeBlock(const Block& buffer) { return requestsForWriting().writeBlock(buffer); }

BlocksWritten LinuxDeviceHandle::writeBlocks(std::span<const Block> blocks) {
    if (blocks.empty()) return {};
    return requestsForWriting().writeBlocks(blocks);
}

long LinuxDeviceHandle::flushToMedium() { return requests_.flush(); }

BlockRead LinuxDeviceHandle::readBack(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return requests_.readBack(offset, buffer);
}

BlockWrite LinuxDeviceHandle::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const long error = requestsForWriting().writeAt(offset, bytes);
    return {error == 0, error};
}

// Asked of the device the descriptor really is, not of the name looked up
// before the open: the name may have gone to another disk in between.
bool LinuxDeviceHandle::diskOfDescriptorIsRemovable() const {
    const std::optional<dev_t> number = deviceNumber();
    if (!number) return false;
    const auto device = sysfsDeviceOf(sysfsRoot_, major(*number), minor(*number));
    return device && isRemovableDisk(sysfsRoot_, device->diskDir);
}

} // namespace card
