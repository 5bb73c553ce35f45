#include "core/text/ExceptionText.h"

namespace card {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string applicationTitleFromProgramPath(std::string_view programPath) {
    // Both separators count: the title rule is the same on every platform.
    const std::size_t folderEnd = programPath.find_last_of("/\\");
    std::string_view name = folderEnd == std::string_view::npos ? programPath : programPath.substr(folderEnd + 1);
    name = name.substr(0, name.find('.'));

    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i) title[i] = asciiLower(title[i]);
    return title;
}

std::string exceptionMessageText(std::string_view message) {
    std::string text(message);
    // Compared as an unsigned byte, so the last byte of any multi-byte UTF-8
    // character sorts after the full stop, as the character itself does.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

} // namespace card
