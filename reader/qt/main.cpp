// Tavrin: reads an MMC card's whole raw volume into a card image file.

#include "core/window/qt/ProgramMain.h"
#include "reader/qt/TavrinWindow.h"

int main(int argc, char** argv) { return cardui::runProgram<TForm1>(argc, argv, "tavrin"); }
