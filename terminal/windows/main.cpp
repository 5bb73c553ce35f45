// cardimage's entry on Windows: the command line as UTF-16, as the system
// keeps it, so that an image name outside the ANSI code page arrives as
// typed; each argument goes on as UTF-8.

#include "core/system/windows/CriticalErrorMode.h"
#include "core/system/windows/Utf16Text.h"
#include "terminal/Cardimage.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    card::failCriticalErrorsQuietly();
    // An unpaired surrogate, which no UTF-8 spells, becomes U+FFFD: a name
    // holding one then names no file, rather than another one.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(card::utf8FromWide(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return cardterm::runCardimage(argc, pointers.data());
}
