#pragma once
// An image read from its source as the transfers take it: the header first,
// field by field and judged, then the blocks in turn, a block cut short by
// the image's end filled up with zeros.

#include "core/image/ImageCompression.h"
#include "core/image/ImageHeader.h"
#include "core/image/ImageJudgement.h"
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

    // Whether the image held the whole header, whatever it says.
    bool bothFieldsRead() const { return fieldsRead == 2; }
    // Why the header is refused, or nothing when it holds.
    Refusal refusal() const {
        if (unreadable) return unreadable;
        return headerRefusal(fieldsRead, header);
    }
    bool holds() const { return !refusal(); }
};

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

// The report of an image read that failed at block `block`: damage, or a
// packed stream that asks more memory than a decoder may take.
TransferReport imageReadFailure(std::int64_t block, long errorNumber, std::uint64_t memoryNeeded);
inline TransferReport imageReadFailure(std::int64_t block, const ImageBlockRead& read) {
    return imageReadFailure(block, read.errorNumber, read.memoryNeeded);
}
inline TransferReport imageReadFailure(std::int64_t block, const ImageEnd& end) {
    return imageReadFailure(block, end.errorNumber, end.memoryNeeded);
}

class ImageReader {
public:
    // Reads the header at once: the blocks follow it.
    explicit ImageReader(std::unique_ptr<ImageSource> source, Compression compression = Compression::None);

    // The image whose bytes `bytes` gives, decompressed as it is read when its
    // first bytes are a compressed format's, whatever its name. `digested`:
    // `bytes` tells a digest every byte it gives, and readToEnd() reads a
    // plain image's tail too.
    static ImageReader over(std::unique_ptr<ImageSource> bytes, bool digested = false);
    // An image's bytes unpacked as they are read, when their first bytes are
    // a compressed format's; `bytes` nothing for a packing this build does
    // not decode.
    struct Unpacked {
        std::unique_ptr<ImageSource> bytes;
        Compression compression = Compression::None;
    };
    static Unpacked unpack(std::unique_ptr<ImageSource> bytes);
    // The image whose bytes, already unpacked, `unpacked` gives: over() is
    // this after unpack(). Bytes unpacked once can so be shared by several
    // readers (ImageFanOut) without being taken for packed twice.
    static ImageReader overUnpacked(Unpacked unpacked, bool digested = false);
    // The image in an open file, as over() its bytes. `digest`, when given,
    // is told every byte of the file read.
    static ImageReader over(FileStream file, ReadBytesDigest* digest = nullptr);
    // The image file at `path` opened for reading; ImageDoesNotOpen about
    // `path` when it does not, with what stood there or the system's reason.
    static Result<ImageReader> open(const std::string& path, ReadBytesDigest* digest = nullptr);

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
    // before it or cannot be read.
    bool goToBlock(std::int64_t block);

    // Copies the next blockCount blocks to `to` as they are, the image's end
    // included: InputEnded when it holds fewer (see copyBytes()).
    CopyEnd copyBlocksTo(std::FILE* to, std::uint64_t blockCount);

private:
    // As many bytes as `bytes` holds, unless the image ends or fails first.
    SourceRead readFully(std::span<std::uint8_t> bytes);
    ImageHeaderRead readHeader();
    // A file this build cannot read: no bytes, and `why` as the header's refusal.
    static ImageReader unreadable(Compression compression, Report why);

    std::unique_ptr<ImageSource> source_;
    Compression compression_;
    bool digested_ = false;
    ImageHeaderRead header_;
};

} // namespace card
