#pragma once
// The standard display of an exception that escapes an event handler (the
// message loop then goes on) or the start-up (the program then ends): a
// message box with the stop icon and one OK button, captioned with the
// application title taken from the program file's name, whose text is the
// exception's message with the full-stop rule (ExceptionText.h). Anything
// thrown that is not a std::exception is shown as an exception with an empty
// message. No exception may pass through Win32's own code, so every window
// procedure, hook and subclass runs its work through runHandler().
//
//   LRESULT CALLBACK procedure(...) {
//       LRESULT result = 0;
//       cardwin32::runHandler([&] { result = ...; });
//       return result;
//   }

#include <windows.h>

#include <functional>
#include <string>

namespace cardwin32 {

// The standard display for an exception with this message (UTF-8).
void showEscapedException(const std::string& message);

// Runs an event handler; whatever escapes it is shown by the standard display,
// and false returned.
bool runHandler(const std::function<void()>& handler);

// Runs the start-up; whatever escapes it is shown by the standard display and
// gives exit code 1.
int runGuarded(const std::function<int()>& startUp);

// The classes of the common controls the windows use (version 6 through the
// programs' manifest).
void initCommonControls();

// The message loop of the main window, with Tab, Space and Enter taken by the
// window's controls as in a dialog; returns when the window has gone.
void runMessageLoop(HWND mainWindow);

} // namespace cardwin32
