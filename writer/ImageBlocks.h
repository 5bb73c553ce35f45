#pragma once
// The image file's blocks as the card write takes them: whole blocks, a block
// cut short by the file's end filled up with zeros.

#include "ImageHeader.h"

#include <cstdint>
#include <cstdio>

namespace card {

struct ImageBlockRead {
    enum class Status { Whole, Short, Error };
    Status status = Status::Error;
    long errorNumber = 0; // errno when status is Error
};

// The next block of the image. The rest of a block cut short is zeros: a card
// takes whole blocks only, and any other bytes there would be data the image
// never held.
ImageBlockRead readImageBlock(std::FILE* image, Block& block);

// Places the stream at the image's block `block`, reading its way there: a
// stream cannot seek beyond 2 GiB on every platform. False when the image
// ends before it or cannot be read.
bool seekImageBlock(std::FILE* image, std::int64_t block);

} // namespace card
