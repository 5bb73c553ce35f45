#pragma once
// One image file read once for several cards written at the same time, each
// in a thread of its own (see ImageFanOut): the file's bytes are read, and a
// packed image unpacked, once; each card's transfer reads the header and the
// blocks from them as from a file of its own. A card's transfer that fails
// lets go of its supply and holds the others back no longer.
//
// Threads: the shared image is made, and its supplies handed out, on one
// thread; each supply then goes to its card's thread. The file is read, and
// its bytes digested, on whichever card's thread reads the fan-out's next
// piece (on the decoder's thread, for a packed image), one thread at a time.
// digestMutex_ guards the digest's finishing and its one result, which the
// cards' transfers may ask for at once; the rest is set by the constructor
// and only read after it.
//
// Ownership: every supply, and every image reader opened from one, refers to
// the shared image, which must outlive them all.

#include "core/image/ImageFanOut.h"
#include "core/transfer/ImageSupply.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace card {

class SharedImage {
public:
    // The image file at `path` for `cards` transfers. `digested`: its bytes
    // are digested as they are read, for the transfers' checksum comparison.
    // `form` Raw: a raw image, unpacked and counted once here, which every
    // card's transfer reads behind the header its size calls for. Nothing is
    // refused here: a file that does not open fails each supply's open(); a
    // packing not decoded, or a raw image refused, is the header's refusal of
    // the reader open() gives.
    SharedImage(std::string path, std::size_t cards, bool digested, ImageForm form = ImageForm::Headed);
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    // Card `index`'s supply (each index below `cards` once), for its
    // transfer to open the image with, once; never null. Until it opens the
    // image, or goes, it holds the other cards back at the image's first
    // pieces. Every card's digestOfBytesRead() gives the one digest, finished
    // when the first card asks.
    std::unique_ptr<ImageSupply> supplyFor(std::size_t index);

private:
    class Supply;
    std::optional<std::string> digestOfBytesRead();

    ReadBytesDigest digest_; // fed through the fan-out's reads of the file
    std::mutex digestMutex_; // guards finishing digest_, and the two below
    bool digestFinished_ = false;
    std::optional<std::string> digestHex_; // once finished: nothing when the hash failed
    Refusal notOpened_; // why the file did not open for the fan-out; nothing when it did
    Compression compression_ = Compression::None;
    Refusal rawRefusal_; // a raw image refused before any card's transfer reads it
    std::unique_ptr<ImageFanOut> fanOut_; // nothing when the file did not open or cannot be unpacked
};

} // namespace card
