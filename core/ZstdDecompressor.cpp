#include "ZstdDecompressor.h"

#include <zstd.h>

namespace card {
namespace {

struct ZstdContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

class ZstdDecompressor : public Decompressor {
public:
    explicit ZstdDecompressor(ZSTD_DCtx* context) : context_(context) {}

    DecodeStep decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool inputEnded) override {
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        const std::size_t hint = ZSTD_decompressStream(context_.get(), &out, &in);
        DecodeStep step{in.pos, out.pos, DecodeStep::State::Going};
        if (ZSTD_isError(hint)) {
            step.state = DecodeStep::State::Failed;
            return step;
        }
        // 0: a frame ended and all of it is out; the next byte may begin another.
        frameEnded_ = hint == 0;
        const bool drained = in.pos == in.size && out.pos < out.size;
        if (inputEnded && drained) step.state = frameEnded_ ? DecodeStep::State::Ended : DecodeStep::State::Failed;
        return step;
    }

private:
    std::unique_ptr<ZSTD_DCtx, ZstdContextFree> context_;
    bool frameEnded_ = false;
};

} // namespace

std::unique_ptr<Decompressor> makeZstdDecompressor() {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context) return nullptr;
    return std::make_unique<ZstdDecompressor>(context);
}

} // namespace card
