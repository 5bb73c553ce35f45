/*
 * Walks UTF-8 text one character at a time and writes control characters and malformed bytes out
 * as escapes. decodeUtf8At gives a code point and its byte count, or nothing with a length of one;
 * withControlsShown advances by that length, so a malformed byte is escaped alone and the byte
 * after it is decoded afresh.
 */
#include "core/text/ShownText.h"

#include <array>
#include <cstdio>

namespace card {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// What the first byte of a character of two or more bytes says: its length,
// its share of the code point's bits, and the smallest code point that needs
// that length (a smaller one in it is an overlong form).
struct LeadByte {
    std::size_t length;
    char32_t bits;
    char32_t smallest;
};

// Returns nothing for continuation bytes (0x80 to 0xBF) and for 0xF8 and above. Example: 0xE2
// matches 0xE0 under the 0xF0 mask, giving length 3 and bits 0x2.
std::optional<LeadByte> leadByteOf(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return LeadByte{2, lead & 0x1Fu, 0x80};
    if ((lead & 0xF0) == 0xE0) return LeadByte{3, lead & 0x0Fu, 0x800};
    if ((lead & 0xF8) == 0xF0) return LeadByte{4, lead & 0x07u, 0x10000};
    return std::nullopt;
}

std::string escaped(const char* format, unsigned value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

} // namespace

Utf8Character decodeUtf8At(std::string_view text, std::size_t at) {
    // Precondition: `at` is less than text.size(), which also keeps the subtraction on 129 from
    // wrapping.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    const std::optional<LeadByte> form = leadByteOf(lead);
    if (!form || text.size() - at < form->length) return {std::nullopt, 1};
    char32_t codePoint = form->bits;
    for (std::size_t i = 1; i < form->length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(byte)) return {std::nullopt, 1};
        codePoint = (codePoint << 6) | (byte & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The overlong pair C0 80 decodes to 0, below the smallest of 0x80, and is refused.
    if (codePoint < form->smallest || surrogate || codePoint > 0x10FFFF) return {std::nullopt, 1};
    return {codePoint, form->length};
}

bool isControlCharacter(char32_t codePoint) {
    return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F);
}

std::string withControlsShown(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = decodeUtf8At(text, at);
        if (!character.codePoint) {
            shown += escaped("\\x%02x", static_cast<unsigned char>(text[at]));
        } else if (isControlCharacter(*character.codePoint)) {
            shown += escaped(*character.codePoint < 0x80 ? "\\x%02x" : "\\u%04x",
                             static_cast<unsigned>(*character.codePoint));
        } else {
            shown.append(text.substr(at, character.length));
        }
        at += character.length;
    }
    return shown;
}

} // namespace card
