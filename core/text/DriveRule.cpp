#include "core/text/DriveRule.h"

#include "core/text/DriveLetters.h"

namespace card {
namespace {

constexpr char16_t kFirstListedLetter = kFirstDriveLetter;
constexpr char16_t kLastListedLetter = kLastDriveLetter;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Length in UTF-16 units of the character starting at `at`, so that a
// character outside the basic plane is never cut in half.
std::size_t characterLength(std::u16string_view text, std::size_t at) {
    const bool pair = at + 1 < text.size() && isHighSurrogate(text[at]) && isLowSurrogate(text[at + 1]);
    return pair ? 2 : 1;
}

// The list holds ASCII letters only, so folding ASCII is case-insensitive
// enough: any other character begins no item whatever its case.
char16_t foldAscii(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit; }

bool beginsWithIgnoringCase(std::u16string_view item, std::u16string_view prefix) {
    if (prefix.size() > item.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (foldAscii(item[i]) != foldAscii(prefix[i])) return false;
    }
    return true;
}

} // namespace

std::vector<std::u16string> driveListItems() {
    std::vector<std::u16string> items;
    for (char16_t letter = kFirstListedLetter; letter <= kLastListedLetter; ++letter) items.emplace_back(1, letter);
    return items;
}

std::u16string driveRule(std::u16string_view text, const UpperCasing& upperCase) {
    std::u16string ruled = upperCase(text);
    if (ruled.empty()) return ruled;
    const std::size_t second = characterLength(ruled, 0);
    if (second < ruled.size()) ruled.erase(second, characterLength(ruled, second));
    return ruled;
}

std::optional<std::size_t> completedDriveItem(std::u16string_view beforeSelection, char16_t typed) {
    std::u16string candidate(beforeSelection);
    candidate.push_back(typed);
    const std::vector<std::u16string> items = driveListItems();
    for (std::size_t item = 0; item < items.size(); ++item) {
        if (beginsWithIgnoringCase(items[item], candidate)) return item;
    }
    return std::nullopt;
}

} // namespace card
