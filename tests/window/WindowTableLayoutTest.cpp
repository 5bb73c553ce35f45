// Both programs' window layouts, written here apart from the tables' sources:
// each window's place and client size, and each control's kind, place, size,
// font, tab place and parent, in the order the window declares them. The
// window tests hold each toolkit's window to its table; this holds the
// tables to the layout, so that a control moved in a table shows up here.

#include "reader/TavrinWindowTable.h"
#include "writer/QuillonWindowTable.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using card::ControlFont;
using card::ControlKind;

struct WindowRow {
    int left;
    int top;
    int clientWidth;
    int clientHeight;
};

// A label's width and height are 0: it takes the size of its text.
struct ControlRow {
    std::string_view name;
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    ControlFont font;
    int tabPosition; // -1: not in the tab order
    std::string_view parent = {};
};

void expectLayout(const card::WindowTable& table, const WindowRow& window, const std::vector<ControlRow>& rows) {
    SCOPED_TRACE(table.title);
    EXPECT_EQ(table.left, window.left);
    EXPECT_EQ(table.top, window.top);
    EXPECT_EQ(table.clientWidth, window.clientWidth);
    EXPECT_EQ(table.clientHeight, window.clientHeight);
    ASSERT_EQ(table.controls.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const card::Control& control = table.controls[i];
        const ControlRow& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(control.name, row.name) << "declared in another order";
        EXPECT_EQ(control.kind, row.kind);
        EXPECT_EQ(control.place.left, row.left);
        EXPECT_EQ(control.place.top, row.top);
        EXPECT_EQ(control.place.width, row.width);
        EXPECT_EQ(control.place.height, row.height);
        EXPECT_EQ(control.font, row.font);
        EXPECT_EQ(control.tabPosition, row.tabPosition);
        EXPECT_EQ(control.parent, row.parent);
    }
}

TEST(WindowTableLayout, TavrinsWindowIsLaidOutSo) {
    expectLayout(tavrinWindowTable(), {213, 162, 665, 168},
                 {
                     {"btStart", ControlKind::PushButton, 232, 136, 75, 25, ControlFont::Window, 0},
                     {"Label1", ControlKind::Label, 8, 16, 0, 0, ControlFont::LargeBold, -1},
                     {"lbFileName", ControlKind::Label, 144, 16, 0, 0, ControlFont::LargeBold, -1},
                     {"cbDrive", ControlKind::DriveField, 144, 48, 49, 28, ControlFont::LargeBold, 1},
                     {"Label2", ControlKind::Label, 8, 56, 0, 0, ControlFont::LargeBold, -1},
                     {"Label3", ControlKind::Label, 216, 56, 0, 0, ControlFont::LargeBold, -1},
                     {"SaveDialog1", ControlKind::FileDialog, 0, 0, 0, 0, ControlFont::None, -1},
                     {"Label4", ControlKind::Label, 416, 0, 0, 0, ControlFont::Window, -1},
                 });
}

TEST(WindowTableLayout, QuillonsWindowIsLaidOutSo) {
    expectLayout(quillonWindowTable(), {202, 136, 548, 169},
                 {
                     {"btStart", ControlKind::PushButton, 328, 136, 75, 25, ControlFont::Window, 0},
                     {"OpenDialog1", ControlKind::FileDialog, 0, 0, 0, 0, ControlFont::None, -1},
                     {"Label1", ControlKind::Label, 8, 16, 0, 0, ControlFont::LargeBold, -1},
                     {"lbFileName", ControlKind::Label, 144, 16, 0, 0, ControlFont::LargeBold, -1},
                     {"cbDrive", ControlKind::DriveField, 150, 48, 49, 28, ControlFont::LargeBold, 1},
                     {"Label2", ControlKind::Label, 8, 56, 0, 0, ControlFont::LargeBold, -1},
                     {"ProgressBar1", ControlKind::ProgressBar, 8, 9, 513, 24, ControlFont::None, -1, "Panel1"},
                     {"Panel1", ControlKind::Panel, 8, 88, 529, 41, ControlFont::Window, 2},
                     {"btPickFile", ControlKind::PushButton, 144, 136, 75, 25, ControlFont::Window, 3},
                     {"Label3", ControlKind::Label, 216, 56, 0, 0, ControlFont::LargeBold, -1},
                     {"Label4", ControlKind::Label, 250, 0, 0, 0, ControlFont::Window, -1},
                 });
}

} // namespace
