#pragma once
// Where a write or a verify takes its image from. A transfer on its own opens
// the file the window confirmed (ImageFileSupply); several cards written from
// one image take it from one reading of the file (SharedImage), each at its
// own pace. A supply serves one transfer, on that transfer's thread.

#include "core/image/ImageReader.h"
#include "core/image/ReadBytesDigest.h"

#include <optional>
#include <string>

namespace card {

class ImageSupply {
public:
    virtual ~ImageSupply() = default;
    // The image at `path` for one transfer, or why it does not open; called
    // once. `digested`: the file's bytes read are digested for
    // digestOfBytesRead(). `form`: whether the file holds a header or is a
    // raw image. The reader returned may refer to the supply (its digest, its
    // share of the image), which must outlive it.
    virtual Result<ImageReader> open(const std::string& path, bool digested, ImageForm form) = 0;
    // The SHA-256 of the file's bytes read, as sha256sum writes it, once the
    // image was read to its end; nothing when the hash failed. Asked once.
    virtual std::optional<std::string> digestOfBytesRead() = 0;
};

// The file opened afresh for the transfer alone; the reader it opens refers
// to its digest.
class ImageFileSupply final : public ImageSupply {
public:
    Result<ImageReader> open(const std::string& path, bool digested, ImageForm form) override {
        return ImageReader::open(path, digested ? &digest_ : nullptr, form);
    }
    std::optional<std::string> digestOfBytesRead() override { return digest_.finishHex(); }

private:
    ReadBytesDigest digest_;
};

} // namespace card
