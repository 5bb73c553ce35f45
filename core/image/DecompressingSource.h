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
// nothing (and `packed` dropped) for Compression::None or when this build
// does not decode it. The source returned owns `packed` and reads it on the
// decoder's thread only, so `packed` must not be bound to the thread that
// made it; the source itself is read by one thread at a time, and its
// destruction stops and joins the decoder.
std::unique_ptr<ImageSource> decompressingSource(std::unique_ptr<ImageSource> packed, Compression compression);

} // namespace card
