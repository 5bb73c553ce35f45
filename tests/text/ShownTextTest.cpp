// Texts from outside as they are shown: control characters and bytes that
// are no UTF-8 written out, everything else as it was.

#include "core/text/ShownText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ShownText, WritesOutControlsAndBytesThatAreNoUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"plain and non-ASCII text", "PHOTOS \xc3\xa9t\xc3\xa9 \xe5\x9b\xbe \xf0\x9f\x93\xb7", "PHOTOS \xc3\xa9t\xc3\xa9 \xe5\x9b\xbe \xf0\x9f\x93\xb7"},
        {"escape sequence that erases the line", "sdb\x1b[2K", "sdb\\x1b[2K"},
        {"C0 controls and DEL", std::string("a\0b\tc\nd\x7f", 8), "a\\x00b\\x09c\\x0ad\\x7f"},
        {"C1 control sequence introducer", "\xc2\x9b" "2K", "\\u009b2K"},
        {"first and last C1 controls, and the first character after them", "\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
        {"bytes that begin nothing", "\xff\xfe\x9b", "\\xff\\xfe\\x9b"},
        {"a character cut short at the end", "ab\xe5\x9b", "ab\\xe5\\x9b"},
        {"an overlong form of ESC", "\xc0\x9b", "\\xc0\\x9b"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond the last code point", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    // Each failure is labelled with the case's name, since the texts themselves may not print
    // readably.
    for (const Case& c : cases) EXPECT_EQ(card::withControlsShown(c.text), c.shown) << c.name;
}

} // namespace
