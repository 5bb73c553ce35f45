#pragma once
// One compressed stream's decoder, fed the file's bytes as they come and
// handing out the image's bytes. Concatenated frames (zstd), members (gzip)
// and streams (xz) are one image, as the formats' own tools take them. A
// decoder is used by one thread at a time (a DecompressingSource's decoder
// thread, for one).

#include "core/image/ImageCompression.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace card {

struct DecodeStep {
    enum class State { Going, Ended, Failed };
    std::size_t consumed = 0; // of the input
    std::size_t produced = 0; // into the output, valid even when Failed
    State state = State::Going;
    // Failed for want of memory rather than by damage: the bytes the stream
    // asks for, more than kLargestDecoderMemory.
    std::uint64_t memoryNeeded = 0;
};

class Decompressor {
public:
    virtual ~Decompressor() = default;

    // Decodes what it can of `input` into `output`, and tells how much of
    // each it used. `inputEnded`: `input` is the rest of the file. Once the
    // file is consumed and all its bytes handed out, Ended when it held
    // whole frames only, else Failed: a stream cut short is a damaged image,
    // not a smaller one. After Ended or Failed it is called no more.
    virtual DecodeStep decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                              bool inputEnded) = 0;

    // Whether every frame decoded so far carries its format's check of its
    // contents: zstd's checksum is left out by --no-check, and damage in
    // such a frame may decode without a failure.
    virtual bool everyFrameChecked() const { return true; }

protected:
    Decompressor() = default;
    Decompressor(const Decompressor&) = default;
    Decompressor& operator=(const Decompressor&) = default;
};

// A decoder of `compression` at the start of its stream; nothing for None or
// when the library could not set one up.
std::unique_ptr<Decompressor> makeDecompressor(Compression compression);

} // namespace card
