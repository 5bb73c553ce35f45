// Tavrin: reads an MMC card's whole raw volume into a card image file.

#include "ProgramMain.h"
#include "TavrinWindow.h"

int main(int argc, char** argv) { return cardui::runProgram<TForm1>(argc, argv, "tavrin"); }
