// Linux backend of the card volume: removable block devices found through sysfs.

#include "LinuxVolumeBackend.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace card {
namespace fs = std::filesystem;

namespace {

constexpr char kFirstDriveLetter = 'E';

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A chunk is a maximal run of digits or of non-digits.
std::string_view nextChunk(std::string_view& rest) {
    const bool digits = isDigit(rest.front());
    std::size_t length = 1;
    while (length < rest.size() && isDigit(rest[length]) == digits) ++length;
    std::string_view chunk = rest.substr(0, length);
    rest.remove_prefix(length);
    return chunk;
}

int compareDigits(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Disk families whose index is a run of letters: sda, ..., sdz, sdaa, ...
constexpr std::array<std::string_view, 4> kLetterIndexedFamilies{"xvd", "sd", "hd", "vd"};

struct LetterRun {
    std::string_view family;
    std::string_view index; // empty unless the family counts in letters
};

LetterRun splitFamily(std::string_view letters) {
    for (const std::string_view family : kLetterIndexedFamilies) {
        if (letters.size() > family.size() && letters.starts_with(family))
            return {family, letters.substr(family.size())};
    }
    return {letters, {}};
}

// Families alphabetically (sdb < sr0), then a letter index shorter-first
// (sdz < sdaa), as the kernel hands the letters out.
int compareLetters(std::string_view a, std::string_view b) {
    const LetterRun runA = splitFamily(a);
    const LetterRun runB = splitFamily(b);
    if (const int family = runA.family.compare(runB.family); family != 0) return family;
    if (runA.index.size() != runB.index.size()) return runA.index.size() < runB.index.size() ? -1 : 1;
    return runA.index.compare(runB.index);
}

std::optional<std::string> readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The kernel never marks memory-card disks removable (the card comes and goes
// with the disk), so they are known by name: mmcblkN. An eMMC chip soldered
// to the board has the same name, and is often the system disk; it is told
// apart by the boot and replay-protected areas that only such chips have.
bool isMemoryCardDisk(const fs::path& sysfsRoot, std::string_view name) {
    constexpr std::string_view prefix = "mmcblk";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    if (!std::all_of(name.begin() + prefix.size(), name.end(), isDigit)) return false; // mmcblk0boot0, ...
    std::error_code error;
    const fs::path block = sysfsRoot / "block";
    const std::string disk(name);
    return !fs::exists(block / (disk + "boot0"), error) && !fs::exists(block / (disk + "rpmb"), error);
}

bool hasRemovableFlag(const fs::path& diskDir) {
    const auto flag = readFirstLine(diskDir / "removable");
    return flag && *flag == "1";
}

std::string trimmed(std::string text) {
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(std::find_if_not(text.rbegin(), text.rend(), isBlank).base(), text.end());
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isBlank));
    return text;
}

std::string readTrimmed(const fs::path& file) { return trimmed(readFirstLine(file).value_or("")); }

// The device with this number as sysfs knows it: its name, and the folder of
// the disk it belongs to (itself, or the disk of a partition).
struct SysfsDevice {
    std::string name;
    fs::path diskDir;
    std::string diskName() const { return diskDir.filename().string(); }
};

std::optional<SysfsDevice> sysfsDeviceOf(const fs::path& sysfsRoot, unsigned major, unsigned minor) {
    std::error_code error;
    const fs::path deviceDir =
        fs::canonical(sysfsRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), error);
    if (error) return std::nullopt;
    const bool partition = fs::exists(deviceDir / "partition", error);
    return SysfsDevice{deviceDir.filename().string(), partition ? deviceDir.parent_path() : deviceDir};
}

// udev's record of a device: the file system label, decoded from the form
// that keeps blanks and other bytes (\x20), else the plain form.
std::optional<std::string> udevFileSystemLabel(const fs::path& udevData, const std::string& deviceNumber) {
    std::ifstream in(udevData / ("b" + deviceNumber));
    std::string line;
    std::optional<std::string> plain;
    std::optional<std::string> encoded;
    while (std::getline(in, line)) {
        if (line.starts_with("E:ID_FS_LABEL=")) plain = line.substr(14);
        if (line.starts_with("E:ID_FS_LABEL_ENC=")) encoded = line.substr(18);
    }
    if (!encoded) return plain && !plain->empty() ? plain : std::nullopt;
    std::string label;
    for (std::size_t i = 0; i < encoded->size(); ++i) {
        unsigned value = 0;
        if (encoded->compare(i, 2, "\\x") == 0 && i + 4 <= encoded->size() &&
            std::sscanf(encoded->substr(i + 2, 2).c_str(), "%2x", &value) == 1) {
            // A control character would break the line it is shown on.
            label += value < 0x20 || value == 0x7f ? '?' : static_cast<char>(value);
            i += 3;
        } else {
            label += (*encoded)[i];
        }
    }
    return label.empty() ? std::nullopt : std::optional(label);
}

// The disk's partitions, in kernel name order.
std::vector<fs::path> partitionDirs(const fs::path& diskDir) {
    std::vector<fs::path> partitions;
    std::error_code error;
    for (fs::directory_iterator entry(diskDir, error), end; !error && entry != end; entry.increment(error)) {
        if (fs::exists(entry->path() / "partition", error)) partitions.push_back(entry->path());
    }
    std::sort(partitions.begin(), partitions.end(), [](const fs::path& a, const fs::path& b) {
        return kernelNameLess(a.filename().string(), b.filename().string());
    });
    return partitions;
}

bool isOctalEscape(std::string_view field, std::size_t at) {
    if (field[at] != '\\' || at + 3 >= field.size()) return false;
    return std::all_of(field.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       field.begin() + static_cast<std::ptrdiff_t>(at) + 4, [](char c) { return c >= '0' && c <= '7'; });
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescapeMountField(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (isOctalEscape(field, i)) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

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

// Memory alignment that reads past the cache (O_DIRECT) need.
constexpr std::size_t kUncachedAlignment = 4096;

bool isInterrupted(ssize_t result) { return result < 0 && errno == EINTR; }

class LinuxDeviceHandle final : public DeviceHandle {
public:
    LinuxDeviceHandle(int fd, fs::path sysfsRoot) : fd_(fd), sysfsRoot_(std::move(sysfsRoot)) {}
    ~LinuxDeviceHandle() override {
        restoreBlockSize();
        ::close(fd_);
    }

    std::optional<std::int32_t> queryMediaType() override {
        int sectorSize = 0;
        if (!sizeInBytes() || ::ioctl(fd_, BLKSSZGET, &sectorSize) != 0) return std::nullopt;
        return diskOfDescriptorIsRemovable() ? kMediaTypeRemovable : kMediaTypeFixed;
    }

    std::optional<std::uint64_t> sizeInBytes() override {
        std::uint64_t sizeBytes = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &sizeBytes) != 0) return std::nullopt;
        return sizeBytes;
    }

    // The kernel fails a whole read-ahead window when one sector in it is bad.
    // After such a failure the blocks are read one by one past the cache, so
    // that every readable block is kept and a failure names the block that
    // really cannot be read.
    BlockRead readBlock(Block& buffer) override {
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

    BlockWrite writeBlock(const Block& buffer) override {
        if (!writing_) startWriting();
        std::size_t written = 0;
        while (written < buffer.size()) {
            const ssize_t put = ::pwrite(fd_, buffer.data() + written, buffer.size() - written,
                                         static_cast<off_t>(position_ + written));
            if (isInterrupted(put)) continue;
            if (put < 0) return {false, errno};
            if (put == 0) return {false, ENOSPC};
            written += static_cast<std::size_t>(put);
        }
        position_ += buffer.size();
        if (position_ % kWriteStretchBytes == 0) {
            if (const long error = pushFinishedStretch(); error != 0) return {false, error};
        }
        return {true, 0};
    }

    long flushToMedium() override { return ::fsync(fd_) == 0 ? 0 : errno; }

private:
    BlockRead advancedBy(BlockRead read) {
        if (read.status == BlockRead::Status::Block) position_ += kBlockSize;
        return read;
    }

    BlockRead readCached(Block& buffer) const {
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            const ssize_t got =
                ::pread(fd_, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(position_ + filled));
            if (isInterrupted(got)) continue;
            if (got < 0) return {BlockRead::Status::Error, errno};
            // A block device's size is a whole number of its sectors, so the volume
            // cannot end inside a block; a trailing part block is not a block.
            if (got == 0) return {BlockRead::Status::EndOfVolume, 0};
            filled += static_cast<std::size_t>(got);
        }
        return {BlockRead::Status::Block, 0};
    }

    // The card's own descriptor, switched past the cache and back: a second
    // open of the device would need the right to open it, which a card opened
    // through the desktop's disk service does not give. Reads name their
    // position, so the switch affects nothing else.
    bool readPastTheCache(bool uncached) const {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0) return false;
        return ::fcntl(fd_, F_SETFL, uncached ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
    }

    BlockRead readUncached(Block& buffer) {
        ssize_t got = -1;
        do {
            got = ::pread(fd_, uncachedBlock_.data(), uncachedBlock_.size(), static_cast<off_t>(position_));
        } while (isInterrupted(got));
        if (got == 0) return {BlockRead::Status::EndOfVolume, 0};
        if (got < 0) {
            // A card whose sectors are larger than a block cannot be read a block
            // at a time past the cache: the failure that led here stands.
            return {BlockRead::Status::Error, errno == EINVAL ? cachedReadError_ : errno};
        }
        if (static_cast<std::size_t>(got) != uncachedBlock_.size()) return {BlockRead::Status::EndOfVolume, 0};
        buffer = uncachedBlock_;
        return {BlockRead::Status::Block, 0};
    }

    // A 512-byte write into a cache page of a larger block size makes the kernel
    // read the page from the card first. The card was opened exclusively, so its
    // block size may be set for the length of the write. Without the right to
    // (a card opened through the desktop's disk service), the pages are read
    // ahead of the writes instead, in large requests that do not hold them up.
    void startWriting() {
        writing_ = true;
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

    // Best effort: a card that has gone away has no block size to restore, and
    // a card that stays keeps its data whatever its block size.
    void restoreBlockSize() {
        if (!blockSizeBeforeWrite_) return;
        int size = *blockSizeBeforeWrite_;
        ::ioctl(fd_, BLKBSZSET, &size);
    }

    void readAhead(std::uint64_t from, std::uint64_t length) const {
        ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    }

    // Called when position_ has just completed a stretch. 0, or the error
    // number of a write-back that failed.
    long pushFinishedStretch() {
        const std::uint64_t finished = position_ - kWriteStretchBytes;
        if (::sync_file_range(fd_, static_cast<off_t>(finished), kWriteStretchBytes, SYNC_FILE_RANGE_WRITE) != 0)
            return errno;
        if (readingAhead_) readAhead(position_ + kWriteStretchBytes, kWriteStretchBytes);
        if (finished == 0) return 0;
        constexpr unsigned waitForAll =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        if (::sync_file_range(fd_, static_cast<off_t>(finished - kWriteStretchBytes), kWriteStretchBytes,
                              waitForAll) != 0)
            return errno;
        return 0;
    }

    // Asked of the device the descriptor really is, not of the name looked up
    // before the open: the name may have gone to another disk in between.
    bool diskOfDescriptorIsRemovable() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISBLK(info.st_mode)) return false;
        const auto device = sysfsDeviceOf(sysfsRoot_, major(info.st_rdev), minor(info.st_rdev));
        return device && (isMemoryCardDisk(sysfsRoot_, device->diskName()) || hasRemovableFlag(device->diskDir));
    }

    int fd_;
    fs::path sysfsRoot_;
    std::uint64_t position_ = 0; // bytes from the volume's first byte
    // Reading past the cache, up to this position, after a failed read; 0
    // while reading through the cache.
    std::uint64_t uncachedUntil_ = 0;
    long cachedReadError_ = 0;
    alignas(kUncachedAlignment) Block uncachedBlock_{};
    bool writing_ = false;
    std::optional<int> blockSizeBeforeWrite_;
    bool readingAhead_ = false;
};

bool isReadOnlyDevice(int fd) {
    int readOnly = 0;
    return ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

// Whether a file system is in use, asked without unmounting it: marking a
// mount expired fails with EBUSY on a mount in use and with EAGAIN otherwise.
// Without the right to ask (no CAP_SYS_ADMIN), the unmount itself will tell.
bool isInUse(const MountedFileSystem& mount) {
    const bool busy = ::umount2(mount.mountPoint.c_str(), MNT_EXPIRE | UMOUNT_NOFOLLOW) != 0 && errno == EBUSY;
    // A walk into the mount takes the mark away again, so that a second
    // probe (the next try after a refusal) does not unmount it.
    struct stat info {};
    ::stat(mount.mountPoint.c_str(), &info);
    return busy;
}

} // namespace

bool kernelNameLess(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        const bool aDigits = isDigit(a.front());
        const bool bDigits = isDigit(b.front());
        if (aDigits != bDigits) return aDigits; // digits before letters, as in "sd" < "sda"
        const std::string_view chunkA = nextChunk(a);
        const std::string_view chunkB = nextChunk(b);
        const int order = aDigits ? compareDigits(chunkA, chunkB) : compareLetters(chunkA, chunkB);
        if (order != 0) return order < 0;
    }
    return a.size() < b.size();
}

std::vector<std::string> listRemovableDisks(const fs::path& sysfsRoot) {
    std::vector<std::string> disks;
    std::error_code error;
    // sysfs changes while it is read (a card pulled): what cannot be read
    // names no drive, rather than throwing out of a tooltip.
    for (fs::directory_iterator entry(sysfsRoot / "block", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (isMemoryCardDisk(sysfsRoot, name) || hasRemovableFlag(entry->path())) disks.push_back(name);
    }
    std::sort(disks.begin(), disks.end(), kernelNameLess);
    return disks;
}

std::optional<std::string> diskForDriveText(std::string_view driveText,
                                            const std::vector<std::string>& removableDisks) {
    if (driveText.size() != 1) return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveText.front())));
    if (letter < kFirstDriveLetter || letter > 'Z') return std::nullopt;
    const auto index = static_cast<std::size_t>(letter - kFirstDriveLetter);
    if (index >= removableDisks.size()) return std::nullopt;
    return removableDisks[index];
}

DiskDescription describeDisk(const LinuxDeviceRoots& roots, const std::string& name) {
    const fs::path diskDir = roots.sysfs / "block" / name;
    DiskDescription disk;
    disk.name = name;
    // sysfs counts in 512-byte sectors whatever the disk's own sector size.
    if (const auto sectors = readFirstLine(diskDir / "size")) disk.sizeBytes = std::strtoull(sectors->c_str(), nullptr, 10) * 512;
    std::error_code error;
    if (fs::exists(diskDir / "device" / "vendor", error)) {
        disk.vendor = readTrimmed(diskDir / "device" / "vendor");
        disk.model = readTrimmed(diskDir / "device" / "model");
    } else {
        // A memory card reports its kind (SD, MMC) and its product name.
        disk.vendor = readTrimmed(diskDir / "device" / "type");
        disk.model = readTrimmed(diskDir / "device" / "name");
    }
    std::vector<fs::path> devices{diskDir};
    const std::vector<fs::path> partitions = partitionDirs(diskDir);
    devices.insert(devices.end(), partitions.begin(), partitions.end());
    for (const fs::path& device : devices) {
        const auto number = readFirstLine(device / "dev");
        if (!number) continue;
        if (auto label = udevFileSystemLabel(roots.udevData, trimmed(*number))) disk.labels.push_back(std::move(*label));
    }
    return disk;
}

std::string formatDecimalSize(std::uint64_t bytes) {
    constexpr std::array<const char*, 5> units{"kB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded as it is printed, so that 999.96 MB shows as 1.0 GB.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

std::string formatDiskDescription(const DiskDescription& disk) {
    std::string text = disk.name + ", " + (disk.sizeBytes == 0 ? "no medium" : formatDecimalSize(disk.sizeBytes));
    const std::string make = trimmed(disk.vendor + " " + disk.model);
    if (!make.empty()) text += ", " + make;
    for (const std::string& label : disk.labels) text += ", \"" + label + "\"";
    return text;
}

std::vector<MountEntry> parseMountInfo(std::istream& in) {
    // "36 35 98:0 /root /mnt/point options... - type source super-options"
    std::vector<MountEntry> mounts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint;
        if (!(fields >> id >> parent >> number >> root >> mountPoint)) continue;
        MountEntry entry;
        if (std::sscanf(id.c_str(), "%u", &entry.id) != 1 || std::sscanf(parent.c_str(), "%u", &entry.parentId) != 1 ||
            std::sscanf(number.c_str(), "%u:%u", &entry.major, &entry.minor) != 2)
            continue;
        entry.mountPoint = unescapeMountField(mountPoint);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<MountedFileSystem> mountsOfDisk(const fs::path& sysfsRoot, const std::string& disk,
                                            const std::vector<MountEntry>& mounts) {
    std::vector<MountedFileSystem> ofDisk;
    for (const MountEntry& mount : mounts) {
        // Device number 0 is no disk's: proc, tmpfs and the like.
        if (mount.major == 0) continue;
        const auto device = sysfsDeviceOf(sysfsRoot, mount.major, mount.minor);
        if (!device || device->diskName() != disk) continue;
        const bool covered = std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& other) {
            return other.parentId == mount.id && other.mountPoint == mount.mountPoint;
        });
        ofDisk.push_back({device->name, mount.mountPoint, covered});
    }
    return ofDisk;
}

std::unique_ptr<DeviceHandle> LinuxVolumeBackend::openDevice(std::string_view driveText, AccessMode mode) {
    const auto disk = diskForDriveText(driveText, listRemovableDisks(roots_.sysfs));
    if (!disk) return nullptr;
    if (mode == AccessMode::Write) {
        // A write-protected card is refused below in any case; its file
        // systems stay mounted.
        if (readTrimmed(roots_.sysfs / "block" / *disk / "ro") == "1") return nullptr;
        // Only ever the disk that the letter names, and only for writing:
        // reading a mounted card is harmless.
        if (!unmountFileSystemsOf(*disk)) return nullptr;
    }
    const int fd = openDescriptor(roots_.dev / *disk, mode);
    if (fd < 0) return nullptr;
    auto handle = std::make_unique<LinuxDeviceHandle>(fd, roots_.sysfs);
    // A write-protected card opens for writing all the same; only its writes fail.
    if (mode == AccessMode::Write && isReadOnlyDevice(fd)) return nullptr;
    return handle;
}

int LinuxVolumeBackend::openDescriptor(const fs::path& device, AccessMode mode) {
    // Writing opens exclusively: that fails while a file system on the card is
    // mounted, whose cached view of the card would later be written back over
    // the image.
    const int flags = (mode == AccessMode::Read ? O_RDONLY : O_WRONLY | O_EXCL) | O_CLOEXEC;
    const int fd = ::open(device.c_str(), flags);
    if (fd >= 0 || !desktop_ || (errno != EACCES && errno != EPERM)) return fd;
    return desktop_->openDevice(device.string(), mode);
}

std::vector<MountedFileSystem> LinuxVolumeBackend::mountsOf(const std::string& disk) const {
    std::ifstream mountInfo("/proc/self/mountinfo");
    return mountsOfDisk(roots_.sysfs, disk, parseMountInfo(mountInfo));
}

bool LinuxVolumeBackend::unmountFileSystemsOf(const std::string& disk) {
    // Nothing goes unless everything can: a mount covered by another one, or
    // one in use (found without unmounting it, where the right to unmount is
    // there), refuses the write with all mounts still in place.
    std::vector<MountedFileSystem> left = mountsOf(disk);
    if (std::any_of(left.begin(), left.end(), [](const MountedFileSystem& mount) {
            return mount.covered || isInUse(mount);
        }))
        return false;
    // Each round unmounts the newest mount, so that one mounted inside
    // another goes first; a mount that does not go ends the attempt.
    constexpr int kMostMounts = 64;
    for (int round = 0; round < kMostMounts && !left.empty(); ++round, left = mountsOf(disk)) {
        if (left.back().covered || !unmount(left.back())) return false;
    }
    return left.empty();
}

bool LinuxVolumeBackend::unmount(const MountedFileSystem& mount) {
    if (desktop_) {
        switch (desktop_->unmountFileSystem((roots_.dev / mount.deviceName).string())) {
        case DesktopDiskAccess::Unmount::Done: return true;
        case DesktopDiskAccess::Unmount::Failed: return false;
        case DesktopDiskAccess::Unmount::Unavailable: break;
        }
    }
    // Without the service only root may unmount; a busy file system stays.
    return ::umount2(mount.mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0;
}

std::vector<std::string> LinuxVolumeBackend::describeDrives() {
    std::vector<std::string> lines;
    for (const std::string& disk : listRemovableDisks(roots_.sysfs)) {
        if (lines.size() == static_cast<std::size_t>('Z' - kFirstDriveLetter + 1)) break;
        lines.push_back(formatDiskDescription(describeDisk(roots_, disk)));
    }
    return lines;
}

std::unique_ptr<VolumeBackend> makeSystemVolumeBackend(std::shared_ptr<DesktopDiskAccess> desktop) {
    return std::make_unique<LinuxVolumeBackend>(LinuxDeviceRoots{}, std::move(desktop));
}

} // namespace card
