// Tavrin's window texts, written here apart from the table's source; the
// window tests then hold each toolkit to the table.

#include "TavrinWindowTable.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct TextRow {
    std::string_view control;
    std::string_view text;
};

TEST(TavrinWindowTable, TitleAndTexts) {
    const card::WindowTable& table = tavrinWindowTable();
    EXPECT_EQ(table.title, "Tavrin V 0.9");
    const TextRow rows[] = {
        {"btStart", "Start"},
        {"Label1", "Image file:"},
        {"lbFileName", "no file selected"},
        {"Label2", "MMC card drive:"},
        {"Label3", ""},
        {"Label4", "Tavrin reads an MMC card into an image file"},
        {"SaveDialog1", ""}, // no filter
    };
    for (const TextRow& row : rows) EXPECT_EQ(table.control(row.control).text, row.text) << row.control;
}

} // namespace
