#pragma once
// The start-up of both Win32 programs: first the system's drive error boxes
// kept off for the whole process, then the common controls, the one window
// `Form` (a TForm1 taking the backend) shown, and the message loop until it is
// closed (exit code 0), with whatever escapes the start-up shown by the
// standard display (exit code 1).
//
//   int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
//       return cardwin32::runProgram<TForm1>(card::makeSystemVolumeBackend());
//   }

#include "core/card/VolumeBackend.h"
#include "core/system/windows/CriticalErrorMode.h"
#include "core/window/win32/Application.h"

#include <windows.h>

#include <memory>

namespace cardwin32 {

template <class Form>
int runProgram(std::unique_ptr<card::VolumeBackend> backend) {
    card::failCriticalErrorsQuietly();
    return runGuarded([&backend] {
        initCommonControls();
        Form form(*backend);
        ShowWindow(form.handle(), SW_SHOWNORMAL);
        UpdateWindow(form.handle());
        runMessageLoop(form.handle());
        return 0;
    });
}

} // namespace cardwin32
