#include "core/transfer/SharedImage.h"

#include "core/image/FileImageSource.h"
#include "core/image/RawImageSource.h"
#include "core/image/FileRefusal.h"

#include <utility>

namespace card {

// One card's way into the shared image: its reader of the fan-out, held from
// the moment the supply is made, so that the pieces wait for this card too.
class SharedImage::Supply final : public ImageSupply {
public:
    Supply(SharedImage& image, std::unique_ptr<ImageSource> reader) : image_(image), reader_(std::move(reader)) {}

    // The form was the shared image's to handle: every reader has a header.
    Result<ImageReader> open(const std::string&, bool digested, ImageForm) override {
        if (image_.notOpened_) return *image_.notOpened_;
        if (image_.rawRefusal_) return ImageReader::refused(image_.compression_, *image_.rawRefusal_);
        // A packing this build does not decode: no bytes, and the reader says why.
        if (!image_.fanOut_) return ImageReader::overUnpacked({nullptr, image_.compression_}, digested);
        if (!reader_) return reportOf(Report::ImageDoesNotOpen); // a card's image is opened once
        return ImageReader::overUnpacked({std::move(reader_), image_.compression_}, digested);
    }
    std::optional<std::string> digestOfBytesRead() override { return image_.digestOfBytesRead(); }

private:
    SharedImage& image_;
    std::unique_ptr<ImageSource> reader_;
};

SharedImage::SharedImage(std::string path, std::size_t cards, bool digested, ImageForm form) {
    OpenedFile file = openFile(path, "rb");
    if (!file.stream) {
        notOpened_ = fileRefusal(Report::ImageDoesNotOpen, path, file);
        return;
    }
    // A digested raw image is counted through a second opening of the same
    // file: the digest takes the bytes as the cards' transfers read them.
    FileStream copy = form == ImageForm::Raw && digested ? reopenForReading(file.stream.get()) : FileStream();
    ImageReader::Unpacked unpacked =
        ImageReader::unpack(std::make_unique<FileImageSource>(std::move(file.stream), digested ? &digest_ : nullptr));
    compression_ = unpacked.compression;
    std::optional<std::int32_t> rawBlocks; // a raw image's, counted once
    if (form == ImageForm::Raw && unpacked.bytes) {
        Result<ImageReader::Headed> headed = ImageReader::headedRaw(
            std::move(unpacked), copy ? std::make_unique<FileImageSource>(std::move(copy)) : nullptr);
        if (!headed.ok()) {
            rawRefusal_ = headed.report();
            return;
        }
        unpacked = std::move(headed.value().image);
        rawBlocks = headed.value().blockCount;
    }
    // A reader that goes back to the image's first byte once the first piece
    // is gone (a card found different, its first differing block looked for)
    // reads the file again on its own, without the digest.
    auto reopen = [path = std::move(path), rawBlocks]() -> std::unique_ptr<ImageSource> {
        FileStream again = openStream(path, "rb");
        if (!again) return nullptr;
        std::unique_ptr<ImageSource> bytes = ImageReader::unpack(std::make_unique<FileImageSource>(std::move(again))).bytes;
        if (!rawBlocks || !bytes) return bytes;
        return std::make_unique<RawImageSource>(std::move(bytes), *rawBlocks);
    };
    if (unpacked.bytes) fanOut_ = std::make_unique<ImageFanOut>(std::move(unpacked.bytes), cards, std::move(reopen));
}

SharedImage::~SharedImage() = default;

std::unique_ptr<ImageSupply> SharedImage::supplyFor(std::size_t index) {
    return std::make_unique<Supply>(*this, fanOut_ ? fanOut_->reader(index) : nullptr);
}

std::optional<std::string> SharedImage::digestOfBytesRead() {
    const std::lock_guard lock(digestMutex_);
    if (!digestFinished_) digestHex_ = digest_.finishHex();
    digestFinished_ = true;
    return digestHex_;
}

} // namespace card
