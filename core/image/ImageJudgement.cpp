#include "core/image/ImageJudgement.h"

#include "core/text/TextFormat.h"

namespace card {

std::optional<Report> headerRefusal(int fieldsRead, const ImageHeader& header) {
    if (fieldsRead < 1) return Report::HeaderLastBlockFailed;
    if (fieldsRead < 2) return Report::HeaderCheckFailed;
    if (!header.isValid()) return Report::HeaderMismatch;
    // A count below zero matches its check value as well as any other, but
    // no card has it: the header is damaged. Zero is an empty image.
    if (header.iLastBlock < 0) return Report::HeaderLastBlockFailed;
    return std::nullopt;
}

std::string imageSizeText(std::int32_t blockCount) {
    std::string text = formatText("%d block image", blockCount);
    if (blockCount == kEpromBlockCount) text += " 128k Eprom";
    return text;
}

} // namespace card
