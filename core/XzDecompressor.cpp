#include "XzDecompressor.h"

#include <lzma.h>

#include <cstdint>

namespace card {
namespace {

// An lzma_stream must stay where it was set up: the decoder is made once, on
// the heap, and never moved.
class XzDecompressor : public Decompressor {
public:
    XzDecompressor() = default;
    XzDecompressor(const XzDecompressor&) = delete;
    XzDecompressor& operator=(const XzDecompressor&) = delete;
    ~XzDecompressor() override { lzma_end(&stream_); }

    // No memory limit: the image is the user's own choice, as with xz -d.
    bool start() { return lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }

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
        } else if (result != LZMA_OK) {
            step.state = DecodeStep::State::Failed;
        }
        return step;
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

} // namespace

std::unique_ptr<Decompressor> makeXzDecompressor() {
    auto decompressor = std::make_unique<XzDecompressor>();
    if (!decompressor->start()) return nullptr;
    return decompressor;
}

} // namespace card
