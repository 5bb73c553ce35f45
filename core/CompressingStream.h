#pragma once
// Bytes packed into an open file as they are given, one compressed stream
// from the first to finish(): a whole image packed as it is built, without a
// plain copy of it anywhere.

#include "Compressor.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace card {

class CompressingStream {
public:
    CompressingStream(std::FILE* to, std::unique_ptr<Compressor> compressor);

    // False when the encoder or the file failed; nothing more is taken then.
    bool write(std::span<const std::uint8_t> bytes);
    // The stream's end written out; false when it could not be.
    bool finish();

private:
    bool encode(std::span<const std::uint8_t> bytes, bool finishing);

    std::FILE* to_;
    std::unique_ptr<Compressor> compressor_;
    std::vector<std::uint8_t> packed_;
    bool failed_ = false;
};

} // namespace card
