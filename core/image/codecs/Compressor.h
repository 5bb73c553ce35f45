#pragma once
// One compressed stream's encoder, fed the image's bytes as they come: what
// it writes is a stream the format's own tool decompresses (zstd -d, xz -d,
// gzip -d), with the tool's check of the contents. An encoder is used by one
// thread at a time (the one a CompressingStream starts, for one).

#include "core/image/ImageCompression.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace card {

struct EncodeStep {
    std::size_t consumed = 0; // of the input
    std::size_t produced = 0; // into the output
    bool finished = false;    // the stream's end is out (only when finishing)
    bool failed = false;      // the library refused: the stream is lost
};

class Compressor {
public:
    virtual ~Compressor() = default;

    // Encodes what it can of `input` into `output`, and tells how much of
    // each it used. `finishing`: `input` is the rest; the caller calls again,
    // with room in `output`, until a step is finished.
    virtual EncodeStep encode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                              bool finishing) = 0;

protected:
    Compressor() = default;
    Compressor(const Compressor&) = default;
    Compressor& operator=(const Compressor&) = default;
};

// An encoder of `compression` at `level` (the tool's own default when
// nothing), at the start of its stream; nothing for None, or when the
// library refuses the level or could not set one up.
std::unique_ptr<Compressor> makeCompressor(Compression compression, std::optional<int> level);

} // namespace card
