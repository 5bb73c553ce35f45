// The drive field's rule and completion as pure text functions, the same for
// every toolkit's field.

#include "core/text/DriveRule.h"

#include <gtest/gtest.h>

#include <cctype>

#include <ostream>
#include <string>

namespace {

// A stand-in for the toolkit's locale-aware upper-casing: ASCII, German sharp
// s (which grows to two letters) and the Deseret letters outside the basic
// plane (a surrogate pair each, upper-cased by lowering the low surrogate).
std::u16string upperCase(std::u16string_view text) {
    // Works one UTF-16 unit at a time, and the sharp s becomes two units, so the result can be
    // longer than the text. As a worked case, U+10428 is the pair D801 DC28; lowering DC28 by 0x28
    // gives DC00, so the pair becomes U+10400, the result the "surrogate pair first stays whole"
    // case expects.
    std::u16string upper;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= u'a' && unit <= u'z') {
            upper.push_back(static_cast<char16_t>(unit - u'a' + u'A'));
        } else if (unit == u'\u00DF') {
            upper += u"SS";
        } else if (unit == 0xD801 && i + 1 < text.size() && text[i + 1] >= 0xDC28 && text[i + 1] <= 0xDC4F) {
            upper.push_back(unit);
            upper.push_back(static_cast<char16_t>(text[++i] - 0x28));
        } else {
            upper.push_back(unit);
        }
    }
    return upper;
}

// what both names the test instance and is printed on failure; ruled is what driveRule should
// return for text.
struct RuleCase {
    const char* what;
    std::u16string text;
    std::u16string ruled;
};

// Each case is named and printed by what it shows.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    // Every character that is no ASCII letter or digit becomes an underscore, because gtest
    // accepts only those in a parameter name; "blank second" becomes blank_second.
    std::string name;
    for (const char* at = info.param.what; *at; ++at) name.push_back(std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_');
    return name;
}
// gtest finds PrintTo by argument-dependent lookup and prints a failing case by its description
// rather than by its bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.what; }

class DriveRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(DriveRuleTest, KeepsOneUpperCaseLetterAsTheFieldDoes) {
    // The local upperCase is passed in as the rule's upper-casing function.
    EXPECT_EQ(card::driveRule(GetParam().text, upperCase), GetParam().ruled) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveRuleTest,
    testing::Values(RuleCase{"empty field stays empty", u"", u""}, RuleCase{"lower-case letter", u"f", u"F"},
                    RuleCase{"letter not in the list", u"c", u"C"}, RuleCase{"picked letter", u"K", u"K"},
                    RuleCase{"letter typed second is dropped", u"Eg", u"E"},
                    RuleCase{"three pasted over the text", u"xyz", u"XZ"},
                    RuleCase{"three pasted behind E only the second goes once", u"Exyz", u"EYZ"},
                    RuleCase{"blank second", u"e 1", u"E1"},
                    RuleCase{"upper-casing that grows the text is ruled afterwards", u"\u00DFx", u"SX"},
                    RuleCase{"surrogate pair first stays whole", u"\U00010428x", u"\U00010400"},
                    RuleCase{"surrogate pair second goes whole", u"e\U00010428x", u"EX"},
                    RuleCase{"lone high surrogate second is one unit", u"e\xD801x", u"EX"}),
    caseName<RuleCase>);

TEST(DriveListTest, OffersETooZWithEFirst) {
    const auto items = card::driveListItems();
    // E through Z is 'Z' - 'E' + 1 = 22 letters.
    ASSERT_EQ(items.size(), 22u);
    EXPECT_EQ(items.front(), u"E");
    EXPECT_EQ(items.back(), u"Z");
    EXPECT_EQ(items.front(), card::kInitialDriveText);
}

struct CompletionCase {
    const char* what;
    std::u16string beforeSelection;
    char16_t typed;
    // item is the index in driveListItems that the typed letter completes to, or none when no item
    // begins with it.
    std::optional<std::size_t> item;
};

void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.what; }

class DriveCompletionTest : public testing::TestWithParam<CompletionCase> {};

TEST_P(DriveCompletionTest, CompletesOnlyWhatBeginsAnItem) {
    EXPECT_EQ(card::completedDriveItem(GetParam().beforeSelection, GetParam().typed), GetParam().item)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveCompletionTest,
    testing::Values(CompletionCase{"lower case into an empty field", u"", u'f', 1},
                    CompletionCase{"upper case into an empty field", u"", u'Z', 21},
                    CompletionCase{"first item", u"", u'e', 0},
                    CompletionCase{"letter before the list", u"", u'c', std::nullopt},
                    CompletionCase{"behind a letter nothing begins", u"E", u'g', std::nullopt},
                    CompletionCase{"digit", u"", u'1', std::nullopt},
                    CompletionCase{"non-ASCII letter", u"", u'\u00E9', std::nullopt}),
    caseName<CompletionCase>);

} // namespace
