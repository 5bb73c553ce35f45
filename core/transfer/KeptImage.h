#pragma once
// An image file kept from a copy's one reading of its source card (cardimage
// copy --image FILE): the bytes as they are read, header first, plain or
// packed, into a file made out of sight (PendingFile) and put under its name
// only once it is whole, as a dump's image is. Let go unfinished (the source
// failed, or was not read to its end), the file goes and nothing has the name.

#include "core/image/CompressingStream.h"
#include "core/image/ImageCompression.h"
#include "core/report/Result.h"
#include "core/system/PendingFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace card {

class KeptImage {
public:
    // The file for `path`, packed as `packing` asks at `level` (the tool's
    // default when nothing); why none could be made, naming the file.
    // `beforeHiddenFile` as PendingFile::createFor() tells it.
    static Result<std::unique_ptr<KeptImage>> create(const std::string& path, Compression packing,
                                                     std::optional<int> level,
                                                     const std::function<void(const std::string&)>& beforeHiddenFile);
    KeptImage(std::string path, PendingFile file) : path_(std::move(path)), file_(std::move(file)) {}
    KeptImage(const KeptImage&) = delete;
    KeptImage& operator=(const KeptImage&) = delete;

    // The next bytes of the image, on the thread that reads the source. A
    // failure of the file is kept, and told by finish().
    void take(std::span<const std::uint8_t> bytes);
    // Once the source was read whole: the file's end written, forced to disk
    // and put under its name. Nothing when it is there, else why not.
    Refusal finish();

private:
    std::string path_;
    PendingFile file_;
    std::optional<CompressingStream> packer_; // nothing: plain
    long writeError_ = 0;
    bool failed_ = false;
};

} // namespace card
