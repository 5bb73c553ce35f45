/*
 * Wraps a zstd compression context behind the Compressor interface. makeZstdCompressor creates the
 * context, turns on the content checksum, and sets a level only when one is given; otherwise
 * zstd's default level stays. encode() runs ZSTD_compressStream2 once over the caller's spans and
 * reports bytes taken and written from the buffers' positions.
 */
#include "ZstdCompressor.h"

#include <zstd.h>

namespace card {
namespace {

struct ZstdContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

class ZstdCompressor : public Compressor {
public:
    explicit ZstdCompressor(ZSTD_CCtx* context) : context_(context) {}

    EncodeStep encode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool finishing) override {
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        const std::size_t left =
            ZSTD_compressStream2(context_.get(), &out, &in, finishing ? ZSTD_e_end : ZSTD_e_continue);
        EncodeStep step{in.pos, out.pos, false, ZSTD_isError(left) != 0};
        // left is what zstd still has to flush: 12 means the output was too small, so the frame is
        // not yet finished.
        step.finished = finishing && !step.failed && left == 0;
        return step;
    }

private:
    std::unique_ptr<ZSTD_CCtx, ZstdContextFree> context_;
};

} // namespace

std::unique_ptr<Compressor> makeZstdCompressor(std::optional<int> level) {
    std::unique_ptr<ZSTD_CCtx, ZstdContextFree> context(ZSTD_createCCtx());
    if (!context) return nullptr;
    // The check zstd writes by default, so that zstd -d and the reader catch damage.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) return nullptr;
    if (level) {
        const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_compressionLevel);
        // Level 0 and negative levels are refused here, though zstd itself accepts them.
        if (*level < 1 || *level > bounds.upperBound) return nullptr;
        if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, *level))) return nullptr;
    }
    return std::make_unique<ZstdCompressor>(context.release());
}

} // namespace card
