#pragma once
// An image file as the source of its own bytes.

#include "core/image/ImageSource.h"
#include "core/image/ReadBytesDigest.h"
#include "core/system/FileSystem.h"

#include <utility>

namespace card {

class FileImageSource : public ImageSource {
public:
    // `digest`, when given, is told every byte read.
    explicit FileImageSource(FileStream file, ReadBytesDigest* digest = nullptr)
        : file_(std::move(file)), digest_(digest) {}

    SourceRead read(std::span<std::uint8_t> bytes) override;
    bool rewind() override;
    std::optional<std::uint64_t> byteCount() override { return streamSize(file_.get()); }
    CopyEnd copyTo(std::FILE* to, std::uint64_t byteCount) override;

private:
    FileStream file_;
    ReadBytesDigest* digest_;
    std::uint64_t position_ = 0; // for the digest: where the next read begins
};

} // namespace card
