// gzip (zlib): the encoder behind makeCompressor() and the decoder behind
// makeDecompressor(), side by side.

#include "core/image/codecs/Codecs.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace card {

namespace {

// 15: the largest window; +16: a gzip wrapper with its check, as gzip writes
// it, and verified when read.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8; // zlib's default

struct StreamSizes {
    uInt in;
    uInt out;
};

// The stream pointed at the input and the room for its output. zlib counts
// in uInt: of a longer stretch, it is given as much as it can count.
StreamSizes aimStream(z_stream& stream, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const auto counted = [](std::size_t size) {
        return static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    };
    const StreamSizes sizes{counted(input.size()), counted(output.size())};
    stream.next_in = const_cast<Bytef*>(input.data()); // zlib's API is not const; it does not write there
    stream.avail_in = sizes.in;
    stream.next_out = output.data();
    stream.avail_out = sizes.out;
    return sizes;
}

// Packing.

// A z_stream must stay where deflateInit2 placed it: made once, on the heap, never moved.
class GzipCompressor : public Compressor {
public:
    GzipCompressor() = default;
    GzipCompressor(const GzipCompressor&) = delete;
    GzipCompressor& operator=(const GzipCompressor&) = delete;
    ~GzipCompressor() override {
        if (ready_) deflateEnd(&stream_);
    }

    bool start(int level) {
        ready_ = deflateInit2(&stream_, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
        return ready_;
    }

    EncodeStep encode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool finishing) override {
        const auto [inSize, outSize] = aimStream(stream_, input, output);
        const bool allInput = inSize == input.size();
        const int result = deflate(&stream_, finishing && allInput ? Z_FINISH : Z_NO_FLUSH);
        EncodeStep step{inSize - stream_.avail_in, outSize - stream_.avail_out, false, false};
        step.finished = result == Z_STREAM_END;
        step.failed = result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR;
        return step;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

} // namespace

std::unique_ptr<Compressor> makeGzipCompressor(std::optional<int> level) {
    const int chosen = level.value_or(Z_DEFAULT_COMPRESSION);
    if (level && (*level < 1 || *level > 9)) return nullptr;
    auto compressor = std::make_unique<GzipCompressor>();
    if (!compressor->start(chosen)) return nullptr;
    return compressor;
}

// Unpacking.
namespace {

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
        const auto [inSize, outSize] = aimStream(stream_, input, output);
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
