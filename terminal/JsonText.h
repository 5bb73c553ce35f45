#pragma once
// A string as a JSON string literal, quotes included: always well-formed
// UTF-8 (a byte that is no UTF-8, as file names may hold, becomes U+FFFD),
// with every control character escaped, so that a terminal that shows it
// obeys none of them either.

#include "core/text/ShownText.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace cardterm {

inline std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const card::Utf8Character character = card::decodeUtf8At(text, at);
        const char32_t codePoint = character.codePoint.value_or(0);
        if (!character.codePoint) {
            quoted += "\\ufffd";
        } else if (codePoint == '"' || codePoint == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(codePoint);
        } else if (codePoint == '\n') {
            quoted += "\\n";
        } else if (codePoint == '\r') {
            quoted += "\\r";
        } else if (codePoint == '\t') {
            quoted += "\\t";
        } else if (card::isControlCharacter(codePoint)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(codePoint));
            quoted += escaped;
        } else {
            quoted.append(text.substr(at, character.length));
        }
        at += character.length;
    }
    return quoted + "\"";
}

} // namespace cardterm
