// Tavrin: reads an MMC card's whole raw volume into a card image file.

#include "core/window/win32/ProgramMain.h"
#include "reader/win32/TavrinWindow.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return cardwin32::runProgram<TForm1>(card::makeSystemVolumeBackend());
}
