/*
 * Lays out Tavrin's window as constant tables of controls and screen reader names, from which the
 * window builds its controls.
 */
#include "reader/TavrinWindowTable.h"

namespace {

using card::ControlFont;

// The text of lbFileName is also what TavrinForm shows there while no image file has been
// confirmed.
constexpr card::Control kControls[] = {
    card::pushButton("btStart", {232, 136, 75, 25}, "Start", 0),
    card::label("Label1", 8, 16, "Image file:", ControlFont::LargeBold),
    card::label("lbFileName", 144, 16, "no file selected", ControlFont::LargeBold),
    card::driveField("cbDrive", 144, 48, 1),
    card::label("Label2", 8, 56, "MMC card drive:", ControlFont::LargeBold),
    card::label("Label3", 216, 56, "", ControlFont::LargeBold),
    card::fileDialog("SaveDialog1", ""), // no filter
    card::label("Label4", 416, 0, "Tavrin reads an MMC card into an image file", ControlFont::Window),
};

// Label3's own text is the changing block count, so it gets a fixed name instead.
constexpr card::ScreenReaderName kScreenReaderNames[] = {
    card::labelledBy("cbDrive", "Label2"),
    card::namedBy("Label3", "Status"),
};

constexpr card::WindowTable kTable{"Tavrin V 0.9", 213, 162, 665, 168, kControls, kScreenReaderNames};

} // namespace

const card::WindowTable& tavrinWindowTable() { return kTable; }
