#pragma once
// The dialogs a program shows on its own, met as the user meets them: its
// message boxes (caption, text, the OK button) and the system's save and open
// dialogs (the file name field, OK and Cancel). Both are top-level windows of
// the dialog class "#32770" belonging to the program's process.

#include <windows.h>

#include <ostream>
#include <string>

namespace cardtest {

struct MessageBoxSeen {
    std::wstring caption;
    std::wstring text;
    bool ownerless = false;
    friend bool operator==(const MessageBoxSeen&, const MessageBoxSeen&) = default;
};
// For test failures: caption, text and owner as words.
void PrintTo(const MessageBoxSeen& seen, std::ostream* out);

// The program's message box once it is up; null when none came in time.
HWND waitForMessageBox(DWORD processId);
MessageBoxSeen readMessageBox(HWND box);
// Clicks the box's OK button and waits until the box has gone.
void pressOk(HWND box);
// Waits for the next message box, reads it and presses OK; an empty caption
// and text when none came.
MessageBoxSeen answerMessageBox(DWORD processId);

// The program's file dialog once it is up; null when none came in time.
HWND waitForFileDialog(DWORD processId);
// Puts `path` into the dialog's file name field by typing it, in place of
// what the field holds, and presses Enter; waits until the dialog has gone.
void confirmFileDialog(HWND dialog, const std::wstring& path);
// Clicks Cancel and waits until the dialog has gone.
void cancelFileDialog(HWND dialog);

// True when no top-level window of the process but `main` is open.
bool onlyWindowLeft(DWORD processId, HWND main);
// After the box that ended a transfer: the main window alone once the box
// has gone, and still alone a second later (a click taken twice would have
// started a second transfer, whose box then comes). False when another
// window stays or comes.
bool onlyWindowLeftAfterTheEnd(DWORD processId, HWND main);

} // namespace cardtest
