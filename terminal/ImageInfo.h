#pragma once
// What an image file holds, as far as its header and its size tell: the
// announced blocks, whether the header's check holds, and how many announced
// blocks the file lacks. A compressed image's size tells nothing of its
// blocks: they are counted by decompressing it (measureBlocks()).

#include "core/image/ImageHeader.h"
#include "core/image/ImageReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cardterm {

struct ImageInfo {
    std::uint64_t fileBytes = 0;
    card::Compression compression = card::Compression::None;
    // The bytes of the image as a plain image file: the file's own for an
    // image as it is; for a compressed one, those decompressed, as far as
    // the announced blocks, once measureBlocks() counted them (until then
    // nothing, and its blocks are taken as present).
    std::optional<std::uint64_t> contentBytes;
    // A compressed image that could not be decompressed as far as the
    // announced blocks: the read error, at its block.
    card::Refusal readError;
    std::optional<card::ImageHeader> header; // nothing: the file ends inside the header
    card::Refusal refusal; // the reader's judgement of the header; nothing when it holds
    // A compressed image's bytes after its announced blocks, once measureBlocks() read to its end.
    std::uint64_t packedBytesBeyond = 0;
    // Whether every part of a compressed image carried its format's check
    // (zstd --no-check leaves it out), once measureBlocks() read to its end.
    bool everyPartChecked = true;

    // As the write judges it: the check holds and the count is not negative.
    bool headerHolds() const { return !refusal; }
    std::int32_t blockCount() const { return header ? header->iLastBlock : 0; }
    // The blocks announced by a header that holds.
    std::uint64_t announcedBlocks() const { return headerHolds() && blockCount() > 0 ? std::uint64_t(blockCount()) : 0; }
    std::uint64_t blocksPresent() const {
        if (!contentBytes) return announcedBlocks();
        return *contentBytes < headerBytes ? 0 : (*contentBytes - headerBytes) / card::kBlockSize;
    }
    std::uint64_t missingBlocks() const {
        return announcedBlocks() > blocksPresent() ? announcedBlocks() - blocksPresent() : 0;
    }
    // Bytes after the announced blocks, which no transfer takes: a plain
    // file's tail, or what a compressed image unpacks to beyond its blocks.
    std::uint64_t bytesBeyond() const;
    bool complete() const { return headerHolds() && missingBlocks() == 0 && !readError; }
    // The refusal the write gives for this header, or nothing when it holds.
    std::optional<std::string> headerFailure() const;

    // Whether the header's first field is meant as a block count: not for a
    // file that looks like something else (a raw image, an archive).
    bool blockCountMeant() const { return header && !(refusal && refusal->looksLike); }

    // The file's bytes in front of its blocks: a header's, none for a raw image.
    std::uint64_t headerBytes = card::kHeaderSize;
};

// What the header `image` read and the size of its file, `fileBytes`, tell;
// `form` as the image was opened.
ImageInfo inspectImage(const card::ImageReader& image, std::uint64_t fileBytes,
                       card::ImageForm form = card::ImageForm::Headed);

// An image file opened and its header read: the reader, at the first block,
// and what the header and the file's size tell.
struct InspectedImage {
    card::ImageReader reader;
    ImageInfo info;

    // For a compressed image whose header holds: its blocks counted into
    // info by decompressing them, as far as the announced ones (the reader
    // is spent afterwards). An image as it is is measured by its size already.
    void measureBlocks();
};
// ImageDoesNotOpen, about `path`, when it is no regular file or does not
// open. A refusal that tells what the file looks like names it by `path`.
card::Result<InspectedImage> openInspectedImage(const std::string& path,
                                                card::ImageForm form = card::ImageForm::Headed);

} // namespace cardterm
