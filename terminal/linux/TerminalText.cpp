#include "terminal/TerminalText.h"

namespace cardterm {

// A terminal on Linux takes UTF-8 as it is.
bool writeText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

} // namespace cardterm
