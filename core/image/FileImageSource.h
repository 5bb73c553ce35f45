#pragma once
// An image file as the source of its own bytes. The source owns the file,
// which stands at its first byte when it is handed over.

#include "core/image/ImageSource.h"
#include "core/image/ReadBytesDigest.h"
#include "core/system/FileSystem.h"

#include <utility>

namespace card {

class FileImageSource : public ImageSource {
public:
    // `digest`, when given, is told every byte read, at its offset in the
    // file; it stays the caller's and must outlive the source. A read whose
    // bytes the digest fails to take fails (EIO), as a read of the file would.
    explicit FileImageSource(FileStream file, ReadBytesDigest* digest = nullptr)
        : file_(std::move(file)), digest_(digest) {}

    SourceRead read(std::span<std::uint8_t> bytes) override;
    bool rewind() override;
    // The file's size; nothing where the system does not tell it.
    std::optional<std::uint64_t> byteCount() override { return streamSize(file_.get()); }
    // Inside the kernel where it can be; through the reads when there is a
    // digest, which a kernel copy would pass by.
    CopyEnd copyTo(std::FILE* to, std::uint64_t byteCount) override;

private:
    FileStream file_;
    ReadBytesDigest* digest_;
    std::uint64_t position_ = 0; // for the digest: where the next read begins
};

} // namespace card
