#include "FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace card {

FileStream openStream(const std::string& path, const char* mode) {
    // "e": close-on-exec, so no stream leaks into a program started later.
    const std::string modeWithCloexec = std::string(mode) + "e";
    return withStreamBuffer(std::fopen(path.c_str(), modeWithCloexec.c_str()));
}

bool syncToStableStorage(std::FILE* stream) { return ::fsync(::fileno(stream)) == 0; }

bool isExistingFile(const std::string& path) {
    // A link counts as a file, even when it leads nowhere: it would block the
    // rename all the same, and deleting it deletes only the link.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // File systems without no-replace renames (some network and FAT mounts):
    // test, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace card
