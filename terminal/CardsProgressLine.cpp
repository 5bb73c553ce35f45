/*
 * Builds the single progress line for several cards. Each card's entry is its drive, with control
 * characters shown, then its stage. The reading, writing and verifying stages add a percentage and
 * a rate with the time left; probing adds only the percentage. Entries follow the order given, two
 * spaces apart.
 */
#include "terminal/CardsProgressLine.h"

#include "core/text/ShownText.h"
#include "core/text/TextFormat.h"
#include "terminal/ProgressLine.h"

#include <algorithm>

namespace cardterm {
namespace {

std::string percentOf(const CardProgressShown& card) {
    if (!card.total) return "";
    // done is clamped to total, so a count past the end shows 100%, and a known total of zero
    // shows 100% rather than dividing by zero; done 450 of total 1000 gives 450 * 100 / 1000 = 45.
    const std::uint64_t percent = *card.total == 0 ? 100 : std::min(card.done, *card.total) * 100 / *card.total;
    return " " + std::to_string(percent) + "%";
}

// " 1.2 MB/s 0:10 left", or nothing before the first block has gone.
std::string rateOf(const CardProgressShown& card) {
    const double bytesPerSecond = bytesPerSecondOf(card.done, card.elapsed);
    // No rate while nothing has gone or the elapsed time yields no positive rate, so a zero
    // elapsed time shows no figure.
    if (card.done == 0 || bytesPerSecond <= 0) return "";
    std::string text = card::formatText(" %.1f MB/s", bytesPerSecond / 1e6);
    // The time left is added only while done has not passed total.
    if (card.total && card.done <= *card.total) text += " " + timeLeftText(card.done, *card.total, bytesPerSecond) + " left";
    return text;
}

std::string cardText(const CardProgressShown& card) {
    using Stage = CardProgressShown::Stage;
    const std::string drive = card::withControlsShown(card.drive) + ": ";
    switch (card.stage) {
    case Stage::Opening: return drive + "opening";
    case Stage::Reading: return drive + "reading the image" + percentOf(card) + rateOf(card);
    case Stage::Probing: return drive + "probing" + percentOf(card);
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
        // The separator goes before every entry but the first; an empty span gives an empty line.
        if (!line.empty()) line += "  ";
        line += cardText(card);
    }
    return line;
}

} // namespace cardterm
