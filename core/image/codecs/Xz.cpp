// xz (liblzma): the encoder behind makeCompressor() and the decoder behind
// makeDecompressor(), side by side.

#include "core/image/codecs/Codecs.h"

#include <lzma.h>

#include <cstdint>

namespace card {

// Packing.
namespace {

// xz's own default.
constexpr int kDefaultLevel = 6;

// An lzma_stream must stay where it was set up: made once, on the heap, never moved.
class XzCompressor : public Compressor {
public:
    XzCompressor() = default;
    XzCompressor(const XzCompressor&) = delete;
    XzCompressor& operator=(const XzCompressor&) = delete;
    ~XzCompressor() override { lzma_end(&stream_); }

    bool start(int level) {
        return lzma_easy_encoder(&stream_, static_cast<std::uint32_t>(level), LZMA_CHECK_CRC64) == LZMA_OK;
    }

    EncodeStep encode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool finishing) override {
        stream_.next_in = input.data();
        stream_.avail_in = input.size();
        stream_.next_out = output.data();
        stream_.avail_out = output.size();
        const lzma_ret result = lzma_code(&stream_, finishing ? LZMA_FINISH : LZMA_RUN);
        EncodeStep step{input.size() - stream_.avail_in, output.size() - stream_.avail_out, false, false};
        step.finished = result == LZMA_STREAM_END;
        step.failed = result != LZMA_OK && result != LZMA_STREAM_END;
        return step;
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

} // namespace

std::unique_ptr<Compressor> makeXzCompressor(std::optional<int> level) {
    const int chosen = level.value_or(kDefaultLevel);
    if (chosen < 0 || chosen > 9) return nullptr;
    auto compressor = std::make_unique<XzCompressor>();
    if (!compressor->start(chosen)) return nullptr;
    return compressor;
}

// Unpacking.
namespace {

// An lzma_stream must stay where it was set up: the decoder is made once, on
// the heap, and never moved.
class XzDecompressor : public Decompressor {
public:
    XzDecompressor() = default;
    XzDecompressor(const XzDecompressor&) = delete;
    XzDecompressor& operator=(const XzDecompressor&) = delete;
    ~XzDecompressor() override { lzma_end(&stream_); }

    // LZMA_TELL_NO_CHECK: a stream packed with --check=none is told, once.
    bool start() {
        return lzma_stream_decoder(&stream_, kLargestDecoderMemory, LZMA_CONCATENATED | LZMA_TELL_NO_CHECK) ==
               LZMA_OK;
    }

    DecodeStep decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool inputEnded) override {
        stream_.next_in = input.data();
        stream_.avail_in = input.size();
        stream_.next_out = output.data();
        stream_.avail_out = output.size();
        // LZMA_FINISH: only then does the decoder tell a stream cut short.
        const lzma_ret result = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
        DecodeStep step{input.size() - stream_.avail_in, output.size() - stream_.avail_out, DecodeStep::State::Going};
        if (result == LZMA_STREAM_END) {
            step.state = DecodeStep::State::Ended;
        } else if (result == LZMA_NO_CHECK) {
            everyFrameChecked_ = false; // and decoding goes on
        } else if (result != LZMA_OK) {
            step.state = DecodeStep::State::Failed;
            if (result == LZMA_MEMLIMIT_ERROR) step.memoryNeeded = lzma_memusage(&stream_);
        }
        return step;
    }

    bool everyFrameChecked() const override { return everyFrameChecked_; }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool everyFrameChecked_ = true;
};

} // namespace

std::unique_ptr<Decompressor> makeXzDecompressor() {
    auto decompressor = std::make_unique<XzDecompressor>();
    if (!decompressor->start()) return nullptr;
    return decompressor;
}

} // namespace card
