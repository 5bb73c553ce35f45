#pragma once
// The drive field's contents and rule, free of any toolkit, over UTF-16 text
// (Qt's QString and Win32's WCHAR strings are both UTF-16): the list of drive
// letters, the field's first text, the rule that keeps what is typed to one
// upper-case letter, and the completion of a typed character against the list.
//
// The upper-casing is the toolkit's (locale-aware) and is passed in:
//
//   const std::u16string ruled = card::driveRule(text, [](std::u16string_view t) { return upper(t); });

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card {

// "E" to "Z"; A to D are not offered (they may still be typed).
std::vector<std::u16string> driveListItems();
inline constexpr std::u16string_view kInitialDriveText = u"E";

using UpperCasing = std::function<std::u16string(std::u16string_view)>;

// Upper-cases the whole text, then, if it is longer than one character,
// deletes its second character once. A surrogate pair is one character.
std::u16string driveRule(std::u16string_view text, const UpperCasing& upperCase);

// The list item that `typed` completes: the first item that `beforeSelection`
// followed by `typed` begins, compared without regard to case. `beforeSelection`
// is the text before the selection, or the whole text when nothing is selected.
std::optional<std::size_t> completedDriveItem(std::u16string_view beforeSelection, char16_t typed);

} // namespace card
