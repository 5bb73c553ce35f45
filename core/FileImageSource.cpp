#include "FileImageSource.h"

#include <cerrno>

namespace card {

SourceRead FileImageSource::read(std::span<std::uint8_t> bytes) {
    errno = 0;
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    // A file that cannot be read is no short file: the caller must not take
    // the missing bytes for the image's end.
    if (got < bytes.size() && std::ferror(file_.get())) return {got, true, errno};
    return {got, false, 0};
}

bool FileImageSource::rewind() { return std::fseek(file_.get(), 0, SEEK_SET) == 0; }

CopyEnd FileImageSource::copyTo(std::FILE* to, std::uint64_t byteCount) {
    return copyBytes(file_.get(), to, byteCount);
}

} // namespace card
