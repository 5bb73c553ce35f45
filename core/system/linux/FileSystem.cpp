#include "core/system/FileSystem.h"

#include "core/system/linux/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace card {
namespace {

bool isRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

OpenedFile::Found foundIn(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return OpenedFile::Found::RegularFile;
    return S_ISDIR(info.st_mode) ? OpenedFile::Found::Folder : OpenedFile::Found::OtherThanFile;
}

// A file emptied by a truncation is written out by ext4 when one of its
// descriptors is closed, lest it be replaced by one whose blocks were never
// written: a new file is not truncated, so that a raw dump that is deleted
// soon after is never written to the disk for nothing.
bool isEmpty(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_size == 0;
}

// O_NONBLOCK kept a FIFO without a writer (or reader) from holding up the
// open; a regular file is read and written blocking all the same, but the
// flag is not left behind for the stream.
bool clearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int openFlags(const StreamMode& mode) {
    // No O_TRUNC: a FIFO or device node under the name is refused before
    // anything is truncated; the regular file is emptied after the check.
    if (!mode.writing) return O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    return (mode.readingToo ? O_RDWR : O_WRONLY) | O_CREAT | (mode.newFileOnly ? O_EXCL : 0) | O_NOFOLLOW |
           O_NONBLOCK | O_CLOEXEC;
}

FileStream streamOver(Descriptor& file, const char* mode) {
    FileStream stream = withStreamBuffer(::fdopen(file.get(), mode));
    if (stream) file.release();
    return stream;
}

std::filesystem::path folderOf(const std::string& path) {
    const std::filesystem::path file(path);
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The kernel copy's step: large, so that a card takes few calls.
constexpr std::size_t kKernelCopyStep = 256 * 1024 * 1024;

// Bytes that copy_file_range() moved from `from`'s position to `to`'s, with
// both streams moved on behind them; fewer than asked (none at all where the
// call is not supported, or across file systems) when it stopped early.
// Nothing when the streams could not be moved on.
std::optional<std::uint64_t> copyInKernel(std::FILE* from, std::FILE* to, std::uint64_t byteCount) {
    // What went through the stream so far (the header) must be in the file first.
    if (std::fflush(to) != 0) return 0;
    off_t inOffset = ::ftello(from);
    off_t outOffset = ::ftello(to);
    if (inOffset < 0 || outOffset < 0) return 0;
    std::uint64_t copied = 0;
    while (copied < byteCount) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(byteCount - copied, kKernelCopyStep));
        const ssize_t moved = ::copy_file_range(::fileno(from), &inOffset, ::fileno(to), &outOffset, step, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) break;
        copied += static_cast<std::uint64_t>(moved);
    }
    // The offsets passed in leave the descriptors' own positions alone.
    if (::fseeko(from, inOffset, SEEK_SET) != 0 || ::fseeko(to, outOffset, SEEK_SET) != 0) return std::nullopt;
    return copied;
}

} // namespace

OpenedFile openFile(const std::string& path, const char* mode) {
    const StreamMode wanted(mode);
    const auto refused = [] {
        return OpenedFile{{}, OpenedFile::Found::RegularFile, SystemStatus::failure(lastSystemError())};
    };
    Descriptor file(::open(path.c_str(), openFlags(wanted), 0666));
    if (file.get() < 0) {
        // A folder cannot be opened for writing: said as for reading.
        if (errno == EISDIR) return OpenedFile{{}, OpenedFile::Found::Folder, {}};
        return refused();
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return refused();
    if (foundIn(info) != OpenedFile::Found::RegularFile) return OpenedFile{{}, foundIn(info), {}};
    if (!clearNonBlocking(file.get())) return refused();
    if (wanted.writing && !isEmpty(file.get()) && ::ftruncate(file.get(), 0) != 0) return refused();
    FileStream stream = streamOver(file, wanted.streamMode());
    if (!stream) return refused();
    return OpenedFile{std::move(stream), OpenedFile::Found::RegularFile, {}};
}

bool syncToStableStorage(std::FILE* stream) { return ::fsync(::fileno(stream)) == 0; }

// Best effort: what it does not start, the sync that follows writes.
void startWritingOut(std::FILE* stream) { ::sync_file_range(::fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE); }

// A rename is in the folder, which has its own blocks to force to disk.
void syncFolderOf(const std::string& path) {
    const Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

FileStream createUnnamedFile(const std::string& hiddenPath) {
    // Not every file system has unnamed files (FAT, some network mounts).
    Descriptor file(::open(folderOf(hiddenPath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (file.get() < 0) return FileStream();
    return streamOver(file, "w+b");
}

bool nameUnnamedFile(std::FILE* stream, const std::string& path) {
    const int fd = ::fileno(stream);
    // The descriptor itself, which needs a capability that root has; else
    // its entry under /proc, which any owner may link.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string procEntry = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, procEntry.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An unnamed file is hidden by having no name, which naming it ends.
bool unhideNamedFile(std::FILE*) { return true; }

bool isExistingFile(const std::string& path) {
    // A link counts as a file, even when it leads nowhere: it would block the
    // rename all the same, and deleting it deletes only the link.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool deleteFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) return false;
    return ::unlink(path.c_str()) == 0;
}

// A rename replaces a link at the name itself, never what it leads to.
bool renameReplacing(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // File systems without no-replace renames (some network and FAT mounts):
    // test, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::uint64_t> streamPosition(std::FILE* stream) {
    const off_t position = ::ftello(stream);
    if (position < 0) return std::nullopt;
    return static_cast<std::uint64_t>(position);
}

std::optional<std::uint64_t> streamSize(std::FILE* stream) {
    struct stat status {};
    if (::fstat(::fileno(stream), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

bool seekStream(std::FILE* stream, std::uint64_t position) {
    std::clearerr(stream);
    return ::fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

FileStream reopenForReading(std::FILE* stream) {
    // The entry under /proc opens the file itself, not what its name leads
    // to, as a new open file with a position of its own (dup() would share it).
    const std::string procEntry = "/proc/self/fd/" + std::to_string(::fileno(stream));
    Descriptor file(::open(procEntry.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || !isRegularFile(file.get())) return FileStream();
    return streamOver(file, "rb");
}

CopyEnd copyBytes(std::FILE* from, std::FILE* to, std::uint64_t byteCount) {
    // What the kernel did not copy (not supported here, a full disk, the end
    // of the input) the streams copy: they meet the same end again and tell
    // which side it was on.
    const std::optional<std::uint64_t> copiedInKernel = copyInKernel(from, to, byteCount);
    if (!copiedInKernel) return CopyEnd::OutputFailed;
    return copyThroughStreams(from, to, byteCount - *copiedInKernel);
}

} // namespace card
