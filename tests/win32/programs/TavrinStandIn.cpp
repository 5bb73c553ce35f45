// Tavrin's window and start-up, with a card stand-in behind the volume seam
// that the driving tests name through the environment.

#include "core/window/win32/ProgramMain.h"
#include "reader/win32/TavrinWindow.h"
#include "tests/win32/programs/StandInCard.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return cardwin32::runProgram<TForm1>(
        std::make_unique<cardtest::StandInCard>(cardtest::StandInSettings::fromEnvironment()));
}
