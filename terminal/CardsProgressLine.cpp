#include "terminal/CardsProgressLine.h"

#include "core/text/ShownText.h"

#include <algorithm>

namespace cardterm {
namespace {

std::string percentOf(const CardProgressShown& card) {
    if (!card.total) return "";
    const std::uint64_t percent = *card.total == 0 ? 100 : std::min(card.done, *card.total) * 100 / *card.total;
    return " " + std::to_string(percent) + "%";
}

std::string cardText(const CardProgressShown& card) {
    using Stage = CardProgressShown::Stage;
    const std::string drive = card::withControlsShown(card.drive) + ": ";
    switch (card.stage) {
    case Stage::Opening: return drive + "opening";
    case Stage::Writing: return drive + "writing" + percentOf(card);
    case Stage::Verifying: return drive + "verifying" + percentOf(card);
    case Stage::Done: return drive + "done";
    case Stage::Failed: return drive + "failed";
    }
    return drive;
}

} // namespace

std::string formatCardsLine(std::span<const CardProgressShown> cards) {
    std::string line;
    for (const CardProgressShown& card : cards) {
        if (!line.empty()) line += "  ";
        line += cardText(card);
    }
    return line;
}

} // namespace cardterm
