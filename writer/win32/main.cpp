// Quillon: writes a card image file onto an MMC card's raw volume.

#include "core/window/win32/ProgramMain.h"
#include "writer/win32/QuillonWindow.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return cardwin32::runProgram<TForm1>(card::makeSystemVolumeBackend());
}
