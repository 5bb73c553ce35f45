#pragma once
// cardimage: the card dump and the card write of Tavrin and Quillon from a
// terminal, over the same transfers and the same checks, and conversions of
// images to and from raw images. See cardimage.1. Each platform's entry
// (linux/main.cpp, windows/main.cpp) prepares the process and runs it.

namespace cardterm {

// The whole program on its arguments, UTF-8, argv[0] the program's name; its
// exit status.
int runCardimage(int argc, char** argv);

} // namespace cardterm
