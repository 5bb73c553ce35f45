#pragma once
// A main window described once, free of any toolkit: its title, place and
// client size, and the table of its controls in the order the window declares
// them (name, kind, place, size, text, font, tab position). Each toolkit's
// window draws from its program's table, and the window tests hold each
// toolkit's window to it.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace card {

enum class ControlKind { PushButton, Label, DriveField, Panel, ProgressBar, FileDialog };

// The window's two fonts: "MS Sans Serif" 11 pixels high, and the same family
// bold, 16 pixels high. A control without a font of its own (a dialog, a bar)
// has None.
enum class ControlFont { None, Window, LargeBold };

inline constexpr std::string_view kWindowFontFamily = "MS Sans Serif";
inline constexpr int kWindowFontPixels = 11;
inline constexpr int kLargeBoldFontPixels = 16;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
// The drive field's and the writer's panel's background.
inline constexpr Rgb kSilver{192, 192, 192};

// The drive field, the same in both windows.
inline constexpr int kDriveFieldWidth = 49;
inline constexpr int kDriveFieldHeight = 28;
inline constexpr int kDriveListItemHeight = 20;

// Left and top within the control's parent; a label's width and height are 0:
// it takes the size of its text.
struct ControlPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct Control {
    std::string_view name;
    ControlKind kind = ControlKind::Label;
    ControlPlace place{};
    // UTF-8: a caption, a label's text, the drive field's first text, or a
    // file dialog's filters (pairs of description and pattern, each followed
    // by a vertical bar; several globs in a pattern separated by ";").
    std::string_view text;
    ControlFont font = ControlFont::None;
    int tabPosition = -1;   // -1: not in the tab order
    std::string_view parent; // empty: the window itself
};

// The rows of a table, one maker for each kind; buttons and panels have the
// window font, the drive field the large bold one.
constexpr Control pushButton(std::string_view name, ControlPlace place, std::string_view text, int tabPosition) {
    return {name, ControlKind::PushButton, place, text, ControlFont::Window, tabPosition, {}};
}
constexpr Control label(std::string_view name, int left, int top, std::string_view text, ControlFont font) {
    return {name, ControlKind::Label, {left, top, 0, 0}, text, font, -1, {}};
}
constexpr Control driveField(std::string_view name, int left, int top, int tabPosition) {
    return {name,        ControlKind::DriveField, {left, top, kDriveFieldWidth, kDriveFieldHeight},
            "E",         ControlFont::LargeBold,  tabPosition,
            {}};
}
constexpr Control panel(std::string_view name, ControlPlace place, std::string_view caption, int tabPosition) {
    return {name, ControlKind::Panel, place, caption, ControlFont::Window, tabPosition, {}};
}
constexpr Control progressBar(std::string_view name, ControlPlace place, std::string_view parent) {
    return {name, ControlKind::ProgressBar, place, {}, ControlFont::None, -1, parent};
}
constexpr Control fileDialog(std::string_view name, std::string_view filters) {
    return {name, ControlKind::FileDialog, {}, filters, ControlFont::None, -1, {}};
}

// What a screen reader calls a control whose own text does not say what it
// is: a fixed name, or the text of the label that names it on screen.
struct ScreenReaderName {
    std::string_view control;
    std::string_view name;  // UTF-8; empty when the label names it
    std::string_view label; // the naming label; empty when `name` is given
};

constexpr ScreenReaderName namedBy(std::string_view control, std::string_view name) { return {control, name, {}}; }
constexpr ScreenReaderName labelledBy(std::string_view control, std::string_view label) { return {control, {}, label}; }

struct WindowTable {
    std::string_view title;
    int left = 0;
    int top = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    std::span<const Control> controls;
    std::span<const ScreenReaderName> screenReaderNames = {};

    // The control of that name; every name a window asks for is in its table.
    const Control& control(std::string_view name) const;
    // The names of the controls that take part in the tab order, in that order.
    std::vector<std::string_view> tabOrder() const;
    // A number for the control that toolkits which tell child windows apart
    // by number (Win32's control IDs) give it, and by which tests and
    // accessibility tools find it: its row's place in the table, from
    // kFirstControlId on.
    int controlId(std::string_view name) const;
    // The name a screen reader says for `named`: its fixed name, or its
    // label's text without the blanks that widen the label.
    std::string_view screenReaderName(const ScreenReaderName& named) const;
};

inline constexpr int kFirstControlId = 100;

} // namespace card
