#pragma once
// Texts that come from outside (a card's product name, a volume label, a file
// name) as the user is shown them: such a text may hold control characters
// that a terminal would obey (ESC [2K erases a line) and bytes that are no
// UTF-8 at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace card {

// One character of UTF-8 text: its code point, or nothing for a byte that
// begins no well-formed character (an overlong or surrogate form, a stray
// continuation byte, a sequence cut short), and how many bytes it takes.
struct Utf8Character {
    std::optional<char32_t> codePoint;
    std::size_t length = 1;
};
Utf8Character decodeUtf8At(std::string_view text, std::size_t at);

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, of which U+009B
// begins a control sequence as ESC [ does).
bool isControlCharacter(char32_t codePoint);

// The text with every control character and every byte that is no UTF-8
// written out: \x1b for a byte, \u009b for a C1 control. What is left is
// well-formed UTF-8 that a terminal only shows.
std::string withControlsShown(std::string_view text);

} // namespace card
