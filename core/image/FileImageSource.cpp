#include "core/image/FileImageSource.h"

#include <cerrno>

namespace card {

SourceRead FileImageSource::read(std::span<std::uint8_t> bytes) {
    errno = 0;
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    const bool digestTook = digest_ == nullptr || digest_->add(position_, bytes.first(got));
    position_ += got;
    // Bytes that cannot be checked against the image's .sha256 file are no
    // better than bytes that could not be read.
    if (!digestTook) return {got, true, EIO};
    // A file that cannot be read is no short file: the caller must not take
    // the missing bytes for the image's end.
    if (got < bytes.size() && std::ferror(file_.get())) return {got, true, errno};
    return {got, false, 0};
}

bool FileImageSource::rewind() {
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
    position_ = 0;
    return true;
}

CopyEnd FileImageSource::copyTo(std::FILE* to, std::uint64_t byteCount) {
    // Bytes copied inside the kernel would pass the digest by.
    if (digest_) return ImageSource::copyTo(to, byteCount);
    return copyBytes(file_.get(), to, byteCount);
}

} // namespace card
