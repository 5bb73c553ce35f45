#pragma once
// The texts of the standard display of an exception that escaped an event
// handler or the start-up. Free of Qt so that the rules are tested on their own;
// core/window/qt/Application.h and core/window/win32/Application.h show the box.

#include <string>
#include <string_view>

namespace card {

// The application title, which the programs never set: the program file's name
// without its folder and without everything from its first full stop, every
// character after the first in lower case ("C:\\Apps\\TAVRIN.EXE" gives "Tavrin").
// Only ASCII letters change case; other bytes of a UTF-8 name stay as they are.
std::string applicationTitleFromProgramPath(std::string_view programPath);

// The exception's message as the box shows it: with a full stop added when the
// message is not empty and its last character sorts after the full stop (so
// letters, digits and "?" get one; ".", "!", ")" and a blank do not).
std::string exceptionMessageText(std::string_view message);

} // namespace card
