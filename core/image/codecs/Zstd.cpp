// zstd (libzstd): the encoder behind makeCompressor() and the decoder behind
// makeDecompressor(), side by side.

#include "core/image/codecs/Codecs.h"

// ZSTD_getFrameHeader(): a frame's window and checksum flag, before its blocks.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>

namespace card {

// Packing.
namespace {

struct ZstdCompressionContextFree {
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
        step.finished = finishing && !step.failed && left == 0;
        return step;
    }

private:
    std::unique_ptr<ZSTD_CCtx, ZstdCompressionContextFree> context_;
};

} // namespace

std::unique_ptr<Compressor> makeZstdCompressor(std::optional<int> level) {
    std::unique_ptr<ZSTD_CCtx, ZstdCompressionContextFree> context(ZSTD_createCCtx());
    if (!context) return nullptr;
    // The check zstd writes by default, so that zstd -d and the reader catch damage.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) return nullptr;
    if (level) {
        const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_compressionLevel);
        if (*level < 1 || *level > bounds.upperBound) return nullptr;
        if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, *level))) return nullptr;
    }
    return std::make_unique<ZstdCompressor>(context.release());
}

// Unpacking.
namespace {

struct ZstdDecompressionContextFree {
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
        if (atFrameStart_ && !input.empty()) readFrameHeader(input);
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        const std::size_t hint = ZSTD_decompressStream(context_.get(), &out, &in);
        DecodeStep step{in.pos, out.pos, DecodeStep::State::Going};
        if (ZSTD_isError(hint)) {
            step.state = DecodeStep::State::Failed;
            if (ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge) step.memoryNeeded = frameWindow_;
            return step;
        }
        // 0: a frame ended and all of it is out; the next byte may begin
        // another (the decoder stops at a frame's end). A call that moved
        // nothing (the last, with no input left) tells nothing new: the frame
        // that ended before it stays ended.
        if (in.pos > 0 || out.pos > 0) {
            frameEnded_ = hint == 0;
            atFrameStart_ = frameEnded_;
        }
        const bool drained = in.pos == in.size && out.pos < out.size;
        if (inputEnded && drained) step.state = frameEnded_ ? DecodeStep::State::Ended : DecodeStep::State::Failed;
        return step;
    }

    bool everyFrameChecked() const override { return everyFrameChecked_; }

private:
    // The window the frame at `input`'s start asks for, and whether it has a
    // checksum; a header cut by the input's end is passed by (it is rare,
    // and the frame is decoded all the same).
    void readFrameHeader(std::span<const std::uint8_t> input) {
        atFrameStart_ = false;
        frameWindow_ = 0;
        ZSTD_frameHeader header{};
        const std::size_t result = ZSTD_getFrameHeader(&header, input.data(), input.size());
        if (ZSTD_isError(result) && ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
            frameWindow_ = windowBeyondTheLibrary(input);
            return;
        }
        if (result != 0) return;
        if (header.frameType != ZSTD_frame) return;
        frameWindow_ = header.windowSize;
        if (header.checksumFlag == 0) everyFrameChecked_ = false;
    }

    // A window above the largest the library describes (2^31) is refused by
    // it unread; its size, to name the memory it asks, is the frame's window
    // descriptor: an exponent of 2 from 2^10 and eighths of it above.
    static std::uint64_t windowBeyondTheLibrary(std::span<const std::uint8_t> frame) {
        constexpr std::size_t kDescriptorByte = 5; // after the magic and the header descriptor
        constexpr std::uint8_t kSingleSegment = 0x20;
        if (frame.size() <= kDescriptorByte || (frame[4] & kSingleSegment) != 0) return 0;
        const std::uint8_t descriptor = frame[kDescriptorByte];
        const std::uint64_t base = std::uint64_t{1} << (10 + (descriptor >> 3));
        return base + base / 8 * (descriptor & 7);
    }

    std::unique_ptr<ZSTD_DCtx, ZstdDecompressionContextFree> context_;
    bool frameEnded_ = false;
    bool atFrameStart_ = true;
    std::uint64_t frameWindow_ = 0; // of the frame being decoded; 0: not known
    bool everyFrameChecked_ = true;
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
