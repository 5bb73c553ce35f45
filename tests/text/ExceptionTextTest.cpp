/*
 * Checks two text functions against tables of input and expected output: an application title
 * taken from a program path, and an exception message given a closing full stop where it lacks
 * one. Each failure prints the input that produced it.
 */
#include "core/text/ExceptionText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(ExceptionText, TitleIsTheProgramNameUpToItsFirstFullStopWithTheRestInLowerCase) {
    // The title is the last path part up to its first full stop, with its first letter kept and
    // the rest lowered: "TAVRIN.EXE" gives "Tavrin", and ".hidden" gives an empty title because
    // the full stop comes first.
    const std::vector<TextCase> cases = {
        {"/usr/bin/tavrin", "tavrin"},
        {"/opt/card/Tavrin", "Tavrin"},
        {"C:\\Programs\\TAVRIN.EXE", "Tavrin"},
        {"D:/tools/QuIlLoN.exe", "Quillon"},
        {"/home/u/my.reader.v2", "my"},
        {"/home/u/.hidden", ""},
        {"tavrin", "tavrin"},
        {"/usr/bin/", ""},
        {"/tmp/x9-Z.bin", "x9-z"},
        {"/tmp/\xC3\x89TUDE", "\xC3\x89tude"}, // a non-ASCII first letter is kept whole
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(card::applicationTitleFromProgramPath(c.input), c.expected) << "path: " << c.input;
    }
}

TEST(ExceptionText, FullStopFollowsALastCharacterThatSortsAfterIt) {
    // A full stop is added only after a last byte that sorts after '.' (0x2E): '5', '?' and '/'
    // get one, while '!', ')', space, '-' and ',' sort before it and get none. A text that already
    // ends in '.' and an empty text stay as they are.
    const std::vector<TextCase> cases = {
        {"", ""},
        {"card gone", "card gone."},
        {"error 5", "error 5."},
        {"why?", "why?."},
        {"path /", "path /."},
        {"done.", "done."},
        {"stop!", "stop!"},
        {"(x)", "(x)"},
        {"trailing ", "trailing "},
        {"a-", "a-"},
        {"a,", "a,"},
        {"caf\xC3\xA9", "caf\xC3\xA9."}, // a UTF-8 letter sorts after the full stop
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(card::exceptionMessageText(c.input), c.expected) << "message: \"" << c.input << "\"";
    }
}

} // namespace
