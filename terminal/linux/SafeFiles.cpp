/*
 * Opens an input only when it is a regular file reached without a link, and writes an output
 * through a hidden temporary file beside the target that replaces it only on commit. createOutput
 * refuses a target that is a link or not a regular file, creates the temporary exclusively and
 * hands back a LinuxOutputFile that owns its stream. commit closes the stream durably, renames the
 * temporary over the target and syncs the folder. Destroying an uncommitted output closes and
 * unlinks the temporary. Failures come back as text in the caller's error string.
 */
#include "SafeFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace cardterm {
namespace {

// Reads errno, so it is built right after the failing call and before the close that could change
// it.
std::string systemError(const std::string& path) { return path + ": " + std::strerror(errno); }

std::string notRegular(const std::string& path) { return path + " is not a regular file"; }

// A name in the target's folder that nothing else uses, hidden from listings.
std::string temporaryNameFor(const std::filesystem::path& target, unsigned attempt) {
    std::random_device random;
    // With pid 4012, a random 77 and attempt 3, a target /media/out.img gives
    // /media/.out.img.part-4012-77-3.
    const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(random()) + "-" + std::to_string(attempt);
    return (target.parent_path() / ("." + target.filename().string() + ".part-" + suffix)).string();
}

// The folder's entry of the rename is durable only once the folder is synced.
void syncFolderOf(const std::filesystem::path& file) {
    // A bare name such as "out.img" has no parent, so the current folder is synced.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename is already done here, so a folder that cannot be opened or synced costs only
    // durability, never the commit's result.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

class LinuxOutputFile : public OutputFile {
public:
    LinuxOutputFile(card::FileStream stream, std::string temporaryPath, std::string path)
        : stream_(std::move(stream)), temporaryPath_(std::move(temporaryPath)), path_(std::move(path)) {}
    ~LinuxOutputFile() override {
        if (committed_) return;
        // The stream is closed before the unlink; a committed output has no temporary left, as it
        // was renamed.
        stream_.reset();
        ::unlink(temporaryPath_.c_str());
    }

    std::FILE* stream() override { return stream_.get(); }

    bool commit() override {
        // A failed close or rename leaves the target as it was and the temporary for the
        // destructor to remove.
        if (!card::closeDurably(stream_)) return false;
        if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) return false;
        committed_ = true;
        syncFolderOf(path_);
        return true;
    }

private:
    card::FileStream stream_;
    std::string temporaryPath_;
    std::string path_;
    bool committed_ = false;
};

} // namespace

std::optional<InputFile> openRegularInput(const std::string& path, std::string& error) {
    // O_NOFOLLOW makes a link fail with ELOOP, reported as a link. O_NONBLOCK keeps the open of a
    // FIFO from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ELOOP ? path + " is a link" : systemError(path);
        return std::nullopt;
    }
    struct stat info {};
    // fstat checks the descriptor already open, the very file that will be read, and gives the
    // size returned below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = notRegular(path);
        return std::nullopt;
    }
    // Opened without waiting, in case it was a FIFO; a regular file reads the same either way.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* opened = ::fdopen(fd, "rb");
    if (!opened) {
        error = systemError(path);
        ::close(fd);
        return std::nullopt;
    }
    return InputFile{card::withStreamBuffer(opened), static_cast<std::uint64_t>(info.st_size)};
}

std::unique_ptr<OutputFile> createOutput(const std::string& path, std::string& error) {
    struct stat existing {};
    // lstat so that a link at the target is refused, not followed; a missing target passes.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = S_ISLNK(existing.st_mode) ? path + " is a link" : notRegular(path);
        return nullptr;
    }
    // Only EEXIST moves on to the next name; any other failure ends the search at once.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::string temporaryPath = temporaryNameFor(path, attempt);
        // O_EXCL with O_NOFOLLOW never opens a file or link already there.
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = systemError(path);
            return nullptr;
        }
        std::FILE* opened = ::fdopen(fd, "wb");
        if (!opened) {
            error = systemError(path);
            ::close(fd);
            ::unlink(temporaryPath.c_str());
            return nullptr;
        }
        return std::make_unique<LinuxOutputFile>(card::withStreamBuffer(opened), temporaryPath, path);
    }
    error = path + ": no free temporary name beside it";
    return nullptr;
}

} // namespace cardterm
