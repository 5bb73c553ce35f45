#pragma once
// A program's main window as the driving tests see it: its controls found by
// their numbers from the window's table, the control that holds the focus,
// the close box, and what the screen shows there.

#include "core/window/WindowTable.h"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace cardtest {

class DrivenWindow {
public:
    DrivenWindow(HWND window, const card::WindowTable& table) : window_(window), table_(table) {}

    HWND handle() const { return window_; }
    // The control of that name, at any depth (the bar sits in its panel);
    // throws when the window has none.
    HWND control(std::string_view name) const;
    // The control's text; a label's is read without waiting for the
    // window's thread, which a transfer may be holding.
    std::wstring text(std::string_view name) const;
    // Shown, with all its parents.
    bool visible(std::string_view name) const;

    // The name of the control that holds the keyboard focus or holds the
    // window that does (the drive field's edit part); empty for none.
    std::string_view focusedControl() const;

    // Makes the window the active one with a click on its background, where
    // no control lies, as a user would, and waits until it is.
    void activate() const;
    // Clicks into the drive field's text, left of its drop-down button, and
    // waits until the field has the focus.
    void clickDriveText() const;
    // Clicks the button of that name, and again, as a user would, until
    // `taken` shows that the click reached the program (a dialog, a box, the
    // panel); throws when five clicks did not. How many clicks it took, also
    // printed: a click lost now and then shows in the log, and a test may
    // require the first one to take.
    int press(std::string_view button, const std::function<bool()>& taken) const;
    // Presses the button until the program shows a window besides this one:
    // a file dialog or a message box, both of which take the window's
    // clicks from then on. How many clicks it took.
    int pressForDialog(std::string_view button, DWORD processId) const;
    // Clicks the close box in the title bar.
    void clickCloseBox() const;

private:
    HWND window_;
    const card::WindowTable& table_;
};

// The window's background colour: the system's button shadow.
COLORREF buttonShadow();
// The drive field's and the panel's silver.
COLORREF silver();

} // namespace cardtest
