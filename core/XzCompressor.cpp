/*
 * Wraps a liblzma easy encoder behind the Compressor interface. makeXzCompressor takes the given
 * level or 6, refuses anything outside 0 to 9, and hands out an encoder only once
 * lzma_easy_encoder has set up its stream with a CRC64 check. Each encode() call points the stream
 * at the caller's spans, runs lzma_code once, and reports what it took and wrote.
 */
#include "XzCompressor.h"

#include <lzma.h>

namespace card {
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
        // Counts come from what lzma_code left unused: 100 bytes in with 40 left means 60
        // consumed.
        EncodeStep step{input.size() - stream_.avail_in, output.size() - stream_.avail_out, false, false};
        step.finished = result == LZMA_STREAM_END;
        // Any other return, such as LZMA_BUF_ERROR, marks the step failed.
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

} // namespace card
