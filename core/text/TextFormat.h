#pragma once
// The reports are C-style format strings ("%d", "%ld"); this fills one in.

#include <cstdio>
#include <string>

namespace card {

template <typename... Args>
std::string formatText(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace card
