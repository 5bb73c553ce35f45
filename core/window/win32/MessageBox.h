#pragma once
// The one way the programs tell the user anything but progress: a box with a
// text, a caption and one OK button. It has no owner window but is modal to
// the whole program (MB_TASKMODAL): while it is open no window of the program
// takes input, so nothing can be started from under it.
//
//   cardwin32::showMessageBox("done", "image"); // returns when the box is closed

#include <string>

namespace cardwin32 {

// UTF-8 texts.
void showMessageBox(const std::string& text, const std::string& caption);

// The same box with the stop icon: the display of an escaped exception.
void showStopMessageBox(const std::string& text, const std::string& caption);

} // namespace cardwin32
