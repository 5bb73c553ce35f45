#pragma once
// An image file as the source of its own bytes.

#include "FileSystem.h"
#include "ImageSource.h"

#include <utility>

namespace card {

class FileImageSource : public ImageSource {
public:
    explicit FileImageSource(FileStream file) : file_(std::move(file)) {}

    SourceRead read(std::span<std::uint8_t> bytes) override;
    bool rewind() override;
    CopyEnd copyTo(std::FILE* to, std::uint64_t byteCount) override;

private:
    FileStream file_;
};

} // namespace card
