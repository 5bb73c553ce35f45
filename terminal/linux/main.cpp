// cardimage's entry on Linux: the arguments are the bytes the shell passed,
// UTF-8 in every locale the programs support.

#include "terminal/Cardimage.h"

int main(int argc, char** argv) { return cardterm::runCardimage(argc, argv); }
