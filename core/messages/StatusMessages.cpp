/*
 * Writes an image's block count, adding the Eprom mark only when the count equals
 * kEpromBlockCount.
 */
#include "core/messages/StatusMessages.h"

#include "core/image/ImageJudgement.h"
#include "core/text/TextFormat.h"

namespace card {

std::string imageSizeText(std::int32_t blockCount) {
    std::string text = formatText("%d block image", blockCount);
    if (blockCount == kEpromBlockCount) text += " 128k Eprom";
    return text;
}

} // namespace card
