// Tavrin: reads an MMC card's whole raw volume into a card image file.

#include "ProgramMain.h"
#include "TavrinWindow.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return cardwin32::runProgram<TForm1>(card::makeSystemVolumeBackend());
}
