#include "core/image/ImageJudgement.h"

namespace card {

Refusal headerRefusal(int fieldsRead, const ImageHeader& header) {
    if (fieldsRead < 1) return Report::HeaderLastBlockFailed;
    if (fieldsRead < 2) return Report::HeaderCheckFailed;
    if (!header.isValid()) return Report::HeaderMismatch;
    // A count below zero matches its check value as well as any other, but
    // no card has it: the header is damaged. Zero is an empty image.
    if (header.iLastBlock < 0) return Report::HeaderLastBlockFailed;
    return std::nullopt;
}

} // namespace card
