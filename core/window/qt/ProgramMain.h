#pragma once
// The start-up of both programs: the application object, the card volume's
// backend of the platform with the desktop's disk service, the one window
// `Window` (a TForm1 taking the backend), and the message loop, with whatever
// escapes the start-up shown by the standard display.
//
//   int main(int argc, char** argv) { return cardui::runProgram<TForm1>(argc, argv, "tavrin"); }
//
// The program links carddesktop for the disk service.

#include "core/card/VolumeBackend.h"
#include "core/desktop/DesktopDisks.h"
#include "core/window/qt/Application.h"

#include <memory>

namespace cardui {

template <typename Window>
int runProgram(int argc, char** argv, const QString& programName) {
    Application app(argc, argv, programName);
    return runGuarded([&app] {
        const std::unique_ptr<card::VolumeBackend> backend =
            card::makeSystemVolumeBackend(carddesktop::makeDesktopDiskAccess());
        Window form(*backend);
        form.show();
        return app.exec();
    });
}

} // namespace cardui
