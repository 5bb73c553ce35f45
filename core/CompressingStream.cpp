#include "CompressingStream.h"

#include "FileSystem.h"

#include <utility>

namespace card {

CompressingStream::CompressingStream(std::FILE* to, std::unique_ptr<Compressor> compressor)
    : to_(to), compressor_(std::move(compressor)), packed_(kStreamBufferSize), failed_(!compressor_) {}

bool CompressingStream::encode(std::span<const std::uint8_t> bytes, bool finishing) {
    if (failed_) return false;
    for (;;) {
        const EncodeStep step = compressor_->encode(bytes, packed_, finishing);
        bytes = bytes.subspan(step.consumed);
        if (step.failed || std::fwrite(packed_.data(), 1, step.produced, to_) != step.produced) {
            failed_ = true;
            return false;
        }
        if (finishing ? step.finished : bytes.empty() && step.produced < packed_.size()) return true;
        if (step.consumed == 0 && step.produced == 0) { // an encoder that goes nowhere
            failed_ = true;
            return false;
        }
    }
}

bool CompressingStream::write(std::span<const std::uint8_t> bytes) { return encode(bytes, false); }

bool CompressingStream::finish() { return encode({}, true); }

} // namespace card
