#pragma once
// What an image file holds, as far as its header and its size tell: the
// announced blocks, whether the header's check holds, and how many announced
// blocks the file lacks.

#include "ImageHeader.h"
#include "TransferReport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cardterm {

struct ImageInfo {
    std::uint64_t fileBytes = 0;
    std::optional<card::ImageHeader> header; // nothing: the file ends inside the header

    // As the write judges it: the check holds and the count is not negative.
    bool headerHolds() const { return !headerRefusal(); }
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
    std::optional<card::Report> headerRefusal() const;
    // Its text, as the write shows it.
    std::optional<std::string> headerFailure() const;

    static constexpr std::uint64_t kHeaderBytes = 8;
};

// Reads the header of an open image file of `fileBytes` bytes.
ImageInfo inspectImage(std::FILE* image, std::uint64_t fileBytes);

} // namespace cardterm
