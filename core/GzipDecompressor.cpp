#include "GzipDecompressor.h"

#include <zlib.h>

#include <limits>

namespace card {
namespace {

// 15: the largest window; +16: a gzip wrapper, its check verified.
constexpr int kGzipWindowBits = 15 + 16;

// A z_stream must stay where inflateInit2 placed it: the decoder is made
// once, on the heap, and never moved.
class GzipDecompressor : public Decompressor {
public:
    GzipDecompressor() = default;
    GzipDecompressor(const GzipDecompressor&) = delete;
    GzipDecompressor& operator=(const GzipDecompressor&) = delete;
    ~GzipDecompressor() override {
        if (ready_) inflateEnd(&stream_);
    }

    bool start() {
        ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK;
        return ready_;
    }

    DecodeStep decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool inputEnded) override {
        // Bytes after a member: the next member of the same image.
        if (memberEnded_ && !input.empty()) {
            if (inflateReset(&stream_) != Z_OK) return {0, 0, DecodeStep::State::Failed};
            memberEnded_ = false;
        }
        const auto inSize = static_cast<uInt>(std::min<std::size_t>(input.size(), std::numeric_limits<uInt>::max()));
        const auto outSize = static_cast<uInt>(std::min<std::size_t>(output.size(), std::numeric_limits<uInt>::max()));
        stream_.next_in = const_cast<Bytef*>(input.data()); // zlib's API is not const; it does not write there
        stream_.avail_in = inSize;
        stream_.next_out = output.data();
        stream_.avail_out = outSize;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        DecodeStep step{inSize - stream_.avail_in, outSize - stream_.avail_out, DecodeStep::State::Going};
        if (result == Z_STREAM_END) {
            memberEnded_ = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            step.state = DecodeStep::State::Failed;
            return step;
        }
        const bool drained = step.consumed == input.size() && stream_.avail_out > 0;
        if (inputEnded && drained) step.state = memberEnded_ ? DecodeStep::State::Ended : DecodeStep::State::Failed;
        return step;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    bool memberEnded_ = false;
};

} // namespace

std::unique_ptr<Decompressor> makeGzipDecompressor() {
    auto decompressor = std::make_unique<GzipDecompressor>();
    if (!decompressor->start()) return nullptr;
    return decompressor;
}

} // namespace card
