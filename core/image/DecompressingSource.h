#pragma once
// A compressed image as the source of the image's bytes, decompressed on a
// thread of its own a few MiB ahead of the reads, so that the card never
// waits for the decoder while it has bytes to take. The packed bytes come
// from a source of their own (a file, or anything else that gives bytes in
// order and goes back to the first); the way back to the image's first byte
// decodes again from theirs.

#include "core/image/ImageCompression.h"
#include "core/image/ImageSource.h"

#include <memory>

namespace card {

// Whether this build decodes compressed images at all (a build without the
// compression libraries refuses them).
bool decodesCompressedImages();

// The image `packed` gives packed with `compression`, from its first byte;
// nothing when this build does not decode it. `packed` is read on the
// decoder's thread only.
std::unique_ptr<ImageSource> decompressingSource(std::unique_ptr<ImageSource> packed, Compression compression);

} // namespace card
