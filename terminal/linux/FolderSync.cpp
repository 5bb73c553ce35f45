#include "SafeFiles.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace cardterm {

// A rename is in the folder, which has its own blocks to force to disk.
void syncFolderOf(const std::string& path) {
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace cardterm
