#pragma once
// A compressed image file as the source of the image's bytes, decompressed
// on a thread of its own a few MiB ahead of the reads, so that the card never
// waits for the decoder while it has bytes to take. The way back to the first
// byte decodes again from the file's start.

#include "core/image/ImageCompression.h"
#include "core/image/ImageSource.h"
#include "core/image/ReadBytesDigest.h"
#include "core/system/FileSystem.h"

#include <memory>

namespace card {

// Whether this build decodes compressed images at all (a build without the
// compression libraries refuses them).
bool decodesCompressedImages();

// The image `file` holds packed with `compression`, at its first byte;
// nothing when this build does not decode it. `digest`, when given, is told
// every byte of the file read, on the decoder's thread.
std::unique_ptr<ImageSource> decompressingSource(FileStream file, Compression compression,
                                                 ReadBytesDigest* digest = nullptr);

} // namespace card
