#pragma once
// An image read from its source as the transfers take it: the header first,
// field by field and judged, then the blocks in turn, a block cut short by
// the image's end filled up with zeros.
//
// A reader owns its source, and with it whatever the source reads from; a
// digest handed to it stays the caller's and must outlive it. It is used by
// one thread at a time.

#include "core/image/ImageCompression.h"
#include "core/image/ImageHeader.h"
#include "core/image/ImageJudgement.h"
#include "core/image/ImageLook.h"
#include "core/image/ImageSource.h"
#include "core/image/ReadBytesDigest.h"
#include "core/system/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace card {

// The header as the image held it.
struct ImageHeaderRead {
    // How many of its two fields the image held whole, 0 to 2: a field cut
    // short, or one that could not be read, counts as missing, so that the
    // refusal names the first field missing.
    int fieldsRead = 0;
    ImageHeader header; // the fields read; the others 0
    // Why the image could not be read at all, before its header: a packing
    // this build does not decode, a packed stream damaged or asking more
    // memory than allowed before its header is whole. Nothing for an image
    // that was read.
    Refusal unreadable;
    // A file refused by its header that is an archive or packed in a way the
    // program does not unpack: which (see ImageLook.h).
    std::optional<ImageLook> foreignPacking;

    // Whether the image held the whole header, valid or not.
    bool bothFieldsRead() const { return fieldsRead == 2; }
    // Why the header is refused, or nothing when it holds.
    // A header that fails its check is a raw card image's first bytes, as
    // far as can be told, unless the file is packed in a way not unpacked.
    Refusal refusal() const {
        if (unreadable) return unreadable;
        Refusal refused = headerRefusal(fieldsRead, header);
        if (!refused) return refused;
        if (foreignPacking) {
            refused->looksLike = foreignPacking;
        } else if (bothFieldsRead() && !header.isValid()) {
            refused->looksLike = ImageLook::RawCardImage;
        }
        return refused;
    }
    // Whether the blocks may be read: refusal() is empty.
    bool holds() const { return !refusal(); }
};

// What reading a block came to. Whole: the block is read in full. Short:
// the image ended in or before it, and the rest of it is zeros. Error: the
// read failed, errorNumber says why, and the block's bytes are undefined.
struct ImageBlockRead {
    enum class Status { Whole, Short, Error };
    Status status = Status::Error;
    long errorNumber = 0;           // errno when status is Error
    std::uint64_t memoryNeeded = 0; // Error for want of memory: what the rest asks
};

// How an image goes on after the blocks that were read, to its end.
struct ImageEnd {
    enum class Status { Whole, Damaged };
    Status status = Status::Whole;
    // Bytes found after the blocks read: a packed image holding more than its
    // header announces. A plain image's are not read (its size tells them).
    std::uint64_t bytesBeyond = 0;
    long errorNumber = 0;           // errno when Damaged
    std::uint64_t memoryNeeded = 0; // Damaged for want of memory: what the rest asks
    // Whether the packed stream's every part carried its format's check of
    // its contents (see ImageSource::everyPartChecked).
    bool everyPartChecked = true;

    bool whole() const { return status == Status::Whole; }
};

// The report of an image read that failed at block `block`: ImageReadError
// with `errorNumber` (damage, or a read that failed), or, when
// `memoryNeeded` is not 0, ImageNeedsMoreMemory for a packed stream that asks
// more memory than a decoder may take.
TransferReport imageReadFailure(std::int64_t block, long errorNumber, std::uint64_t memoryNeeded);
inline TransferReport imageReadFailure(std::int64_t block, const ImageBlockRead& read) {
    return imageReadFailure(block, read.errorNumber, read.memoryNeeded);
}
inline TransferReport imageReadFailure(std::int64_t block, const ImageEnd& end) {
    return imageReadFailure(block, end.errorNumber, end.memoryNeeded);
}

// Every way to make a reader but open() gives one: an image that cannot be
// read says so as its header's refusal (header().refusal()), and gives no
// blocks.
class ImageReader {
public:
    // Reads the header at once, on the calling thread: the blocks follow it.
    // `source` must not be null.
    explicit ImageReader(std::unique_ptr<ImageSource> source, Compression compression = Compression::None);

    // The image whose bytes `bytes` gives, decompressed as it is read when its
    // first bytes are a compressed format's, whatever its name. `digested`:
    // `bytes` tells a digest every byte it gives, and readToEnd() reads a
    // plain image's tail too. `form` Raw: the bytes are a raw image's, given
    // the header their size calls for (a packed one is unpacked once first to
    // count them); refused, as a header is, when they cannot be counted or
    // are no whole number of blocks.
    static ImageReader over(std::unique_ptr<ImageSource> bytes, bool digested = false,
                            ImageForm form = ImageForm::Headed);
    // An image's bytes unpacked as they are read, when their first bytes are
    // a compressed format's; `bytes` nothing (and `compression` naming the
    // packing) for a packing this build does not decode. Bytes whose first
    // cannot be read are given back as they are, with None, for the header's
    // read to report.
    struct Unpacked {
        std::unique_ptr<ImageSource> bytes;
        Compression compression = Compression::None;
    };
    static Unpacked unpack(std::unique_ptr<ImageSource> bytes);
    // A raw image's bytes, already unpacked, as an image's: the header their
    // size calls for in front (RawImageSource), with the block count; or why
    // they are refused (a packing this build does not decode, an archive or
    // a packing not unpacked, a size that is no whole number of blocks, a
    // stream that cannot be read to its end).
    // `copy`, when given, is a second opening of the same packed or plain
    // bytes, looked at and counted in their place: a packed raw image is
    // unpacked once to count its blocks, and bytes that go to a digest must
    // reach it as the transfer reads them, not in that count.
    struct Headed {
        Unpacked image;
        std::int32_t blockCount = 0;
    };
    static Result<Headed> headedRaw(Unpacked raw, std::unique_ptr<ImageSource> copy = nullptr);
    // The image whose bytes, already unpacked, `unpacked` gives: over() is
    // this after unpack(). Bytes unpacked once can so be shared by several
    // readers (ImageFanOut) without being taken for packed twice.
    // `copy` as for headedRaw(), for a raw image.
    static ImageReader overUnpacked(Unpacked unpacked, bool digested = false, ImageForm form = ImageForm::Headed,
                                    std::unique_ptr<ImageSource> copy = nullptr);
    // The image in an open file, standing at its first byte, as over() its
    // bytes; the reader owns the file. `digest`, when given, is told every
    // byte of the file read.
    static ImageReader over(FileStream file, ReadBytesDigest* digest = nullptr, ImageForm form = ImageForm::Headed);
    // The image file at `path` opened for reading; ImageDoesNotOpen about
    // `path` when it does not, with what stood there or the system's reason.
    static Result<ImageReader> open(const std::string& path, ReadBytesDigest* digest = nullptr,
                                    ImageForm form = ImageForm::Headed);
    // An image read as nothing: no bytes, and `why` as its header's refusal.
    // `compression` is what compression() tells.
    static ImageReader refused(Compression compression, TransferReport why);

    // The header as it was read when the reader was made.
    const ImageHeaderRead& header() const { return header_; }
    // How the file is packed: None for an image file as it is.
    Compression compression() const { return compression_; }

    // The next block. The rest of a block cut short is zeros: a card takes
    // whole blocks only, and any other bytes there would be data the image
    // never held. Once the image has ended, every block is Short and all zeros.
    ImageBlockRead readBlock(Block& block);

    // The next blocks, up to blocks.size(), as readBlock() gives them one by
    // one, in one read: those read whole, and what the block after them came
    // to (Whole when every block was): Short is that block filled up with
    // zeros, and the last; Error leaves it undefined.
    struct BlocksRead {
        std::size_t whole = 0;
        ImageBlockRead stop{ImageBlockRead::Status::Whole, 0, 0};
    };
    BlocksRead readBlocks(std::span<Block> blocks);

    // Reads a packed image on from where the blocks ended to its stream's
    // end: a packed image's own checks (gzip's CRC-32 and length, xz's check
    // and index, zstd's frame checksum) come at its end, after the last
    // block, and a stream that fails them holds damaged blocks, whichever.
    // A plain image has no such end: Whole, nothing read, unless its bytes
    // go to a digest, which takes the file to its last byte.
    ImageEnd readToEnd();

    // Places the reader at block `block`, reading its way there from the
    // image's start: a stream cannot seek beyond 2 GiB on every platform, and
    // a decompressed image cannot seek at all. False when the image ends
    // before it or cannot be read; the reader then stands wherever that left
    // it.
    bool goToBlock(std::int64_t block);

    // Copies the next blockCount blocks to `to` as they are, the image's end
    // included: InputEnded when it holds fewer or its read fails,
    // OutputFailed when `to` does not take them (see copyBytes()). `to` stays
    // the caller's.
    CopyEnd copyBlocksTo(std::FILE* to, std::uint64_t blockCount);

private:
    // As many bytes as `bytes` holds, unless the image ends or fails first.
    SourceRead readFully(std::span<std::uint8_t> bytes);
    ImageHeaderRead readHeader();
    // A header refused: what the file looks like, looked for from its first
    // byte; the reader stands behind the header again afterwards.
    void lookAtRefusedFile();

    std::unique_ptr<ImageSource> source_;
    Compression compression_;
    bool digested_ = false;
    ImageHeaderRead header_;
};

} // namespace card
