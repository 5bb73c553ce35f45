#pragma once
// What an image file holds, as far as its header and its size tell: the
// announced blocks, whether the header's check holds, and how many announced
// blocks the file lacks.

#include "ImageHeader.h"
#include "ImageReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cardterm {

struct ImageInfo {
    std::uint64_t fileBytes = 0;
    std::optional<card::ImageHeader> header; // nothing: the file ends inside the header
    std::optional<card::Report> refusal;     // the reader's judgement of the header; nothing when it holds

    // As the write judges it: the check holds and the count is not negative.
    bool headerHolds() const { return !refusal; }
    std::int32_t blockCount() const { return header ? header->iLastBlock : 0; }
    // The blocks announced by a header that holds.
    std::uint64_t announcedBlocks() const { return headerHolds() && blockCount() > 0 ? std::uint64_t(blockCount()) : 0; }
    std::uint64_t blocksPresent() const {
        return fileBytes < kHeaderBytes ? 0 : (fileBytes - kHeaderBytes) / card::kBlockSize;
    }
    std::uint64_t missingBlocks() const {
        return announcedBlocks() > blocksPresent() ? announcedBlocks() - blocksPresent() : 0;
    }
    bool complete() const { return headerHolds() && missingBlocks() == 0; }
    // The refusal the write gives for this header, or nothing when it holds.
    std::optional<std::string> headerFailure() const;

    static constexpr std::uint64_t kHeaderBytes = card::kHeaderSize;
};

// What the header `image` read and the size of its file, `fileBytes`, tell.
ImageInfo inspectImage(const card::ImageReader& image, std::uint64_t fileBytes);

// An image file opened and its header read: the reader, at the first block,
// and what the header and the file's size tell.
struct InspectedImage {
    card::ImageReader reader;
    ImageInfo info;
};
// Nothing when `path` is no regular file or does not open.
std::optional<InspectedImage> openInspectedImage(const std::string& path);

} // namespace cardterm
