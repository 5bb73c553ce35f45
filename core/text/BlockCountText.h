#pragma once
// "%d blocks read" and the like, shown after every block: built in one reused
// string, as formatting it anew for each of a card's millions of blocks took
// a tenth of the dump's time.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace card {

class BlockCountText {
public:
    // The count, a space, then `what`.
    const std::string& of(std::int64_t count, std::string_view what) {
        std::array<char, 24> digits{};
        char* end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
        text_.assign(digits.data(), end);
        text_ += ' ';
        text_ += what;
        return text_;
    }

private:
    std::string text_;
};

} // namespace card
