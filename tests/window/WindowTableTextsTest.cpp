// Both programs' window texts, written here apart from the tables' sources
// (Quillon's as UTF-8 bytes, so that a text retyped or re-encoded there shows
// up here), whichever toolkit draws the windows. The window tests then hold
// each toolkit's window to its table.

#include "reader/TavrinWindowTable.h"
#include "writer/QuillonWindowTable.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct TextRow {
    const card::WindowTable& table;
    std::string_view control; // empty: the title
    std::string_view text;
};

TEST(WindowTableTexts, AreTheseBytes) {
    const card::WindowTable& tavrin = tavrinWindowTable();
    const card::WindowTable& quillon = quillonWindowTable();
    // The trailing blanks are part of the texts: they widen the labels.
    const TextRow rows[] = {
        {tavrin, "", "Tavrin V 0.9"},
        {tavrin, "btStart", "Start"},
        {tavrin, "Label1", "Image file:"},
        {tavrin, "lbFileName", "no file selected"},
        {tavrin, "Label2", "MMC card drive:"},
        {tavrin, "Label3", ""},
        {tavrin, "Label4", "Tavrin reads an MMC card into an image file"},
        {tavrin, "SaveDialog1", ""}, // no filter
        {quillon, "", "QuillonV 0.9"},
        {quillon, "btStart", "\xe5\x86\x99\xe5\x85\xa5"},
        {quillon, "btPickFile", "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6"},
        {quillon, "Label1", "\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x9a\x20\x20\x20"},
        {quillon, "lbFileName",
         "\xe5\xb0\x9a\xe6\x9c\xaa\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6\x20\x20\x20\x20\x20\x20\x20\x20"},
        {quillon, "Label2",
         "\x4d\x4d\x43\xe5\x8d\xa1\xe6\x89\x80\xe5\x9c\xa8\xe7\x9b\x98\xef\xbc\x9a\x20\x20\x20\x20\x20\x20\x20\x20"},
        {quillon, "Label3", ""},
        {quillon, "Label4", "Quillon writes a card image file onto an MMC card"},
        {quillon, "Panel1", "Panel1"},
        {quillon, "OpenDialog1",
         "\x4d\x4d\x43\xe9\x95\x9c\xe5\x83\x8f\xe6\x96\x87\xe4\xbb\xb6|*.Kelpt|"
         "\xe5\x8e\x8b\xe7\xbc\xa9\xe7\x9a\x84\x4d\x4d\x43\xe9\x95\x9c\xe5\x83\x8f\xe6\x96\x87\xe4\xbb\xb6"
         "|*.Kelpt.zst;*.Kelpt.xz;*.Kelpt.gz"},
    };
    for (const TextRow& row : rows) {
        const std::string_view shown = row.control.empty() ? row.table.title : row.table.control(row.control).text;
        EXPECT_EQ(shown, row.text) << row.table.title << " " << row.control;
    }
}

} // namespace
