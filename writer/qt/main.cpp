// Quillon: writes a card image file onto an MMC card's raw volume.

#include "core/window/qt/ProgramMain.h"
#include "writer/qt/QuillonWindow.h"

int main(int argc, char** argv) { return cardui::runProgram<TForm1>(argc, argv, "quillon"); }
