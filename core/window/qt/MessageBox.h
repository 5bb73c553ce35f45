#pragma once
// The one way the programs tell the user anything but progress: a box with a
// text, a caption and one OK button. It has no owner window but is
// application-modal: while it is open no window of the program takes input,
// so nothing can be started from under it. The text is shown as it is, never
// as rich text.
//
// Use (returns when the user has closed the box):
//
//   cardui::showMessageBox("done", "image");
//
// A window implementing card::MessageBoxSink forwards its showMessage() here.

#include <string>

namespace cardui {

void showMessageBox(const std::string& text, const std::string& caption);

// The same box with the stop icon: the display of an escaped exception.
void showStopMessageBox(const std::string& text, const std::string& caption);

} // namespace cardui
