/*
 * Reads a card image's header and blocks from a byte source. The factories detect the packing from
 * the first bytes and wrap a packed source in a decompressing one. For the raw form they also
 * refuse archives and wrap the bytes in a RawImageSource once the blocks are counted. The
 * constructor reads the header at once. After that, readBlocks takes blocks in order, readToEnd
 * drains what is left so a packed or digested stream is read to its end, goToBlock repositions by
 * reading again from the start, and copyBlocksTo passes a bulk copy to the source. refused()
 * builds a reader that holds only a failure.
 */
#include "core/image/ImageReader.h"

#include "core/image/DecompressingSource.h"
#include "core/image/FileImageSource.h"
#include "core/image/RawImageSource.h"
#include "core/image/FileRefusal.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace card {

namespace {

// The bytes of a file that cannot be read as an image at all.
class NoBytes : public ImageSource {
public:
    SourceRead read(std::span<std::uint8_t>) override { return {}; }
    bool rewind() override { return true; }
};

} // namespace

ImageReader::ImageReader(std::unique_ptr<ImageSource> source, Compression compression)
    : source_(std::move(source)), compression_(compression), header_(readHeader()) {
    // The file is only looked at when its header is refused but was read without a stream failure;
    // an unreadable header keeps its own report.
    if (!header_.holds() && !header_.unreadable) lookAtRefusedFile();
}

void ImageReader::lookAtRefusedFile() {
    // If the rewind fails there is no look, and the source stays where the header read left it.
    if (!source_->rewind()) return;
    header_.foreignPacking = foreignPackingOf(*source_);
    std::array<std::uint8_t, kHeaderSize> header{};
    (void)readFully(header);
}

TransferReport imageReadFailure(std::int64_t block, long errorNumber, std::uint64_t memoryNeeded) {
    // Example: memoryNeeded 0 gives ImageReadError at `block` with errorNumber. A nonzero value
    // gives ImageNeedsMoreMemory carrying that amount instead.
    if (memoryNeeded == 0) return reportAtBlock(Report::ImageReadError, block, errorNumber);
    TransferReport report = reportAtBlock(Report::ImageNeedsMoreMemory, block);
    report.memoryNeeded = memoryNeeded;
    return report;
}

ImageReader ImageReader::refused(Compression compression, TransferReport why) {
    // The constructor reads nothing from NoBytes. header_ is then reset, so `why` is the reader's
    // only judgement.
    ImageReader reader(std::make_unique<NoBytes>(), compression);
    reader.header_ = {};
    reader.header_.unreadable = std::move(why);
    return reader;
}

ImageReader::Unpacked ImageReader::unpack(std::unique_ptr<ImageSource> bytes) {
    // Bytes whose first cannot be read are read as they are: their header
    // read reports the failure as for any image file.
    const Compression compression = compressionOf(*bytes).value_or(Compression::None);
    // A plain image keeps its source untouched. decompressingSource may return null, which the
    // callers report as CompressedImageNotDecoded.
    if (compression == Compression::None) return {std::move(bytes), compression};
    return {decompressingSource(std::move(bytes), compression), compression};
}

Result<ImageReader::Headed> ImageReader::headedRaw(Unpacked raw, std::unique_ptr<ImageSource> copy) {
    if (!raw.bytes) return Report::CompressedImageNotDecoded;
    // When a copy is given, it is unpacked the same way and the look and the block count read it
    // rather than raw.bytes. If the copy comes back null, raw.bytes is read instead.
    const std::unique_ptr<ImageSource> unpackedCopy = copy ? unpack(std::move(copy)).bytes : nullptr;
    ImageSource& looked = unpackedCopy ? *unpackedCopy : *raw.bytes;
    // Written onto a card as it is, an archive would be no card's contents.
    if (const std::optional<ImageLook> packing = foreignPackingOf(looked)) {
        TransferReport refusal = reportOf(Report::RawImageNotUnpacked);
        refusal.looksLike = packing;
        return refusal;
    }
    // Any refusal from rawImageBlocks is passed on as it is.
    const Result<std::int32_t> blocks = rawImageBlocks(looked);
    if (!blocks.ok()) return blocks.report();
    return Headed{{std::make_unique<RawImageSource>(std::move(raw.bytes), blocks.value()), raw.compression},
                  blocks.value()};
}

ImageReader ImageReader::overUnpacked(Unpacked unpacked, bool digested, ImageForm form,
                                      std::unique_ptr<ImageSource> copy) {
    const Compression compression = unpacked.compression;
    if (!unpacked.bytes) return refused(compression, reportOf(Report::CompressedImageNotDecoded));
    if (form == ImageForm::Raw) {
        Result<Headed> headed = headedRaw(std::move(unpacked), std::move(copy));
        // A refused raw image still keeps its packing, so the report can name it.
        if (!headed.ok()) return refused(compression, headed.report());
        unpacked = std::move(headed.value().image);
    }
    ImageReader reader(std::move(unpacked.bytes), compression);
    // digested_ makes readToEnd drain even a plain file.
    reader.digested_ = digested;
    return reader;
}

ImageReader ImageReader::over(std::unique_ptr<ImageSource> bytes, bool digested, ImageForm form) {
    return overUnpacked(unpack(std::move(bytes)), digested, form);
}

ImageReader ImageReader::over(FileStream file, ReadBytesDigest* digest, ImageForm form) {
    // A digested raw image is counted through a second opening of the same file.
    std::unique_ptr<ImageSource> copy;
    // A copy is only needed for a digested raw image. If the second opening fails, the copy stays
    // null and the main source is looked at instead.
    if (form == ImageForm::Raw && digest) {
        if (FileStream second = reopenForReading(file.get())) copy = std::make_unique<FileImageSource>(std::move(second));
    }
    return overUnpacked(unpack(std::make_unique<FileImageSource>(std::move(file), digest)), digest != nullptr, form,
                        std::move(copy));
}

Result<ImageReader> ImageReader::open(const std::string& path, ReadBytesDigest* digest, ImageForm form) {
    OpenedFile opened = openFile(path, "rb");
    // A file that does not open becomes a file refusal naming `path`.
    if (!opened.stream) return fileRefusal(Report::ImageDoesNotOpen, path, opened);
    return over(std::move(opened.stream), digest, form);
}

SourceRead ImageReader::readFully(std::span<std::uint8_t> bytes) {
    SourceRead total;
    // Reads repeat until the span is full, a read brings zero bytes (the end), or a read fails.
    // Example: asking 8 and getting 5 then 0 returns 5 without a failure, and a failure keeps the
    // bytes read before it.
    while (total.bytes < bytes.size()) {
        const SourceRead got = source_->read(bytes.subspan(total.bytes));
        total.bytes += got.bytes;
        if (got.failed) return {total.bytes, true, got.errorNumber, got.memoryNeeded};
        if (got.bytes == 0) break;
    }
    return total;
}

ImageHeaderRead ImageReader::readHeader() {
    ImageHeaderRead read;
    // The fields are read in file order, the count and then the check.
    for (std::int32_t* field : {&read.header.iLastBlock, &read.header.iCheck}) {
        Int32Bytes bytes{};
        const SourceRead got = readFully(bytes);
        // A packed stream that fails before its header is whole is damaged
        // (or asks too much memory), which a missing field would hide; a
        // plain file is judged by the fields it held, as it always was.
        if (got.failed && compression_ != Compression::None) {
            read.unreadable = imageReadFailure(0, got.errorNumber, got.memoryNeeded);
        }
        // Reading stops at the first short or failed field. A 6-byte file gives fieldsRead 1,
        // which headerRefusal turns into HeaderCheckFailed.
        if (got.failed || got.bytes != bytes.size()) break;
        *field = decodeInt32LE(bytes);
        ++read.fieldsRead;
    }
    return read;
}

ImageBlockRead ImageReader::readBlock(Block& block) {
    const BlocksRead read = readBlocks(std::span(&block, 1));
    // A single whole block reports Whole; otherwise the stop of the range read is returned.
    return read.whole == 1 ? ImageBlockRead{ImageBlockRead::Status::Whole, 0, 0} : read.stop;
}

ImageReader::BlocksRead ImageReader::readBlocks(std::span<Block> blocks) {
    static_assert(sizeof(Block) == kBlockSize, "blocks lie one after another");
    if (blocks.empty()) return {};
    // The blocks are read as one byte span, which the static_assert above allows.
    const std::span<std::uint8_t> bytes(blocks.front().data(), blocks.size() * kBlockSize);
    const SourceRead got = readFully(bytes);
    BlocksRead read;
    // Example: asking 3 blocks and getting 2*kBlockSize + 100 bytes gives whole 2, and blocks[2]
    // is zeroed from byte 100 with the status Short. A failure reports Error without zeroing
    // anything.
    read.whole = got.bytes / kBlockSize;
    if (read.whole == blocks.size()) return read;
    if (got.failed) {
        read.stop = {ImageBlockRead::Status::Error, got.errorNumber, got.memoryNeeded};
        return read;
    }
    Block& cut = blocks[read.whole];
    std::fill(cut.begin() + static_cast<std::ptrdiff_t>(got.bytes % kBlockSize), cut.end(), std::uint8_t{0});
    read.stop = {ImageBlockRead::Status::Short, 0, 0};
    return read;
}

ImageEnd ImageReader::readToEnd() {
    ImageEnd end;
    // A plain, undigested image is not read further, and the default end is returned.
    if (compression_ == Compression::None && !digested_) return end;
    std::vector<std::uint8_t> rest(kStreamBufferSize);
    for (;;) {
        const SourceRead got = source_->read(rest);
        end.bytesBeyond += got.bytes;
        // This is refreshed after every read, so it reflects the source where the draining
        // stopped.
        end.everyPartChecked = source_->everyPartChecked();
        if (got.failed) {
            end.status = ImageEnd::Status::Damaged;
            end.errorNumber = got.errorNumber;
            end.memoryNeeded = got.memoryNeeded;
            return end;
        }
        if (got.bytes == 0) return end;
    }
}

bool ImageReader::goToBlock(std::int64_t block) {
    // There is no seek: the source is rewound, the header is read again and `block` blocks are
    // skipped, so the cost grows with `block`. It is false if the rewind fails or the bytes end
    // first; block 0 leaves the source just past the header.
    if (!source_->rewind()) return false;
    std::array<std::uint8_t, kHeaderSize> header{};
    if (readFully(header).bytes != header.size()) return false;
    Block skipped;
    for (std::int64_t b = 0; b < block; ++b) {
        if (readFully(skipped).bytes != skipped.size()) return false;
    }
    return true;
}

CopyEnd ImageReader::copyBlocksTo(std::FILE* to, std::uint64_t blockCount) {
    // The block count is turned into bytes for the source's copy.
    return source_->copyTo(to, blockCount * kBlockSize);
}

} // namespace card
