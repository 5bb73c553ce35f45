#include "terminal/CardsProgressLine.h"

#include "core/image/ImageHeader.h"
#include "core/text/ShownText.h"
#include "core/text/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace cardterm {
namespace {

std::string percentOf(const CardProgressShown& card) {
    if (!card.total) return "";
    const std::uint64_t percent = *card.total == 0 ? 100 : std::min(card.done, *card.total) * 100 / *card.total;
    return " " + std::to_string(percent) + "%";
}

std::string clockText(double seconds) {
    const auto whole = static_cast<long>(std::lround(seconds));
    if (whole >= 3600) return card::formatText("%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return card::formatText("%ld:%02ld", whole / 60, whole % 60);
}

// " 1.2 MB/s 0:10 left", or nothing before the first block has gone.
std::string rateOf(const CardProgressShown& card) {
    const double seconds = card.elapsed.count();
    if (card.done == 0 || seconds <= 0) return "";
    const double bytesPerSecond = static_cast<double>(card.done * card::kBlockSize) / seconds;
    std::string text = card::formatText(" %.1f MB/s", bytesPerSecond / 1e6);
    if (card.total && card.done <= *card.total) {
        text += " " + clockText(static_cast<double>((*card.total - card.done) * card::kBlockSize) / bytesPerSecond) +
                " left";
    }
    return text;
}

std::string cardText(const CardProgressShown& card) {
    using Stage = CardProgressShown::Stage;
    const std::string drive = card::withControlsShown(card.drive) + ": ";
    switch (card.stage) {
    case Stage::Opening: return drive + "opening";
    case Stage::Reading: return drive + "reading the image" + percentOf(card) + rateOf(card);
    case Stage::Writing: return drive + "writing" + percentOf(card) + rateOf(card);
    case Stage::Verifying: return drive + "verifying" + percentOf(card) + rateOf(card);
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
