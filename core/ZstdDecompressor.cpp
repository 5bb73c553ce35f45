#include "ZstdDecompressor.h"

#include <zstd.h>

#include <algorithm>

namespace card {
namespace {

struct ZstdContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

class ZstdDecompressor : public Decompressor {
public:
    explicit ZstdDecompressor(ZSTD_DCtx* context) : context_(context) {}

    DecodeStep decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool inputEnded) override {
        // A call that fails hands out nothing of what it decoded: a block's
        // worth at a time, damage shows at most a block after the last
        // bytes handed out, not a whole output buffer earlier.
        output = output.first(std::min(output.size(), std::size_t{ZSTD_BLOCKSIZE_MAX}));
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        const std::size_t hint = ZSTD_decompressStream(context_.get(), &out, &in);
        DecodeStep step{in.pos, out.pos, DecodeStep::State::Going};
        if (ZSTD_isError(hint)) {
            step.state = DecodeStep::State::Failed;
            return step;
        }
        // 0: a frame ended and all of it is out; the next byte may begin another.
        // A call that moved nothing (the last, with no input left) tells
        // nothing new: the frame that ended before it stays ended.
        if (in.pos > 0 || out.pos > 0) frameEnded_ = hint == 0;
        const bool drained = in.pos == in.size && out.pos < out.size;
        if (inputEnded && drained) step.state = frameEnded_ ? DecodeStep::State::Ended : DecodeStep::State::Failed;
        return step;
    }

private:
    std::unique_ptr<ZSTD_DCtx, ZstdContextFree> context_;
    bool frameEnded_ = false;
};

} // namespace

// Big images are often packed with --long, whose window of up to 2 GiB the
// decoder refuses by default; the tool itself reads them with --long=31.
constexpr int kLargestWindowLog = 31;

std::unique_ptr<Decompressor> makeZstdDecompressor() {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context) return nullptr;
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, kLargestWindowLog))) {
        ZSTD_freeDCtx(context);
        return nullptr;
    }
    return std::make_unique<ZstdDecompressor>(context);
}

} // namespace card
