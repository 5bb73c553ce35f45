// Quillon's window texts, written here as UTF-8 bytes apart from the table's
// source: a text retyped or re-encoded there shows up here, whichever toolkit
// draws the window. The window tests then hold each toolkit to the table.

#include "QuillonWindowTable.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct TextRow {
    std::string_view control;
    std::string_view text;
};

TEST(QuillonWindowTable, TitleAndTextsAreTheseBytes) {
    const card::WindowTable& table = quillonWindowTable();
    EXPECT_EQ(table.title, "QuillonV 0.9");
    // The trailing blanks are part of the texts: they widen the labels.
    const TextRow rows[] = {
        {"btStart", "\xe5\x86\x99\xe5\x85\xa5"},
        {"btPickFile", "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6"},
        {"Label1", "\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x9a\x20\x20\x20"},
        {"lbFileName", "\xe5\xb0\x9a\xe6\x9c\xaa\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6\x20\x20\x20\x20\x20\x20\x20\x20"},
        {"Label2", "\x4d\x4d\x43\xe5\x8d\xa1\xe6\x89\x80\xe5\x9c\xa8\xe7\x9b\x98\xef\xbc\x9a\x20\x20\x20\x20\x20\x20\x20\x20"},
        {"Label3", ""},
        {"Label4", "Quillon writes a card image file onto an MMC card"},
        {"Panel1", "Panel1"},
        {"OpenDialog1", "\x4d\x4d\x43\xe9\x95\x9c\xe5\x83\x8f\xe6\x96\x87\xe4\xbb\xb6|*.Kelpt"},
    };
    for (const TextRow& row : rows) EXPECT_EQ(table.control(row.control).text, row.text) << row.control;
}

} // namespace
