// One card transfer as the user this program runs as, through the system's
// own backend with the desktop's disk service: what an ordinary user's Tavrin
// or Quillon does, without the window. The device tests start it as an
// unprivileged user beside a private UDisks2 stack.
//
//   card_transfer_as_user dump|write SYSFS_ROOT DRIVE_TEXT IMAGE_FILE
//   card_transfer_as_user describe SYSFS_ROOT
//
// Prints each message box as "message: TEXT | CAPTION", and for describe each
// drive's line as "LETTER: DESCRIPTION".

#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/desktop/linux/UDisks2DiskAccess.h"
#include "core/transfer/CardDump.h"
#include "core/transfer/CardWrite.h"
#include "tests/support/RecordingWindows.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void printMessages(const std::vector<cardtest::ShownMessage>& messages) {
    for (const auto& message : messages) std::printf("message: %s | %s\n", message.text.c_str(), message.caption.c_str());
}

// The window answers the file dialog with the image named on the command line.
template <typename Window, typename Transfer>
int runTransfer(Transfer transfer, card::VolumeBackend& backend, const std::vector<std::string>& args) {
    Window window;
    window.drive = args[2];
    window.dialogAnswer = args[3];
    transfer(window.form, backend);
    printMessages(window.messages);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: card_transfer_as_user dump|write SYSFS DRIVE IMAGE | describe SYSFS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the bus connection wants one
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return usage();
    // No one types a password here: a stuck service fails within seconds,
    // not the minutes a person is given.
    card::LinuxVolumeBackend backend(card::LinuxDeviceRoots{.sysfs = args[1]},
                                     std::make_shared<carddesktop::UDisks2DiskAccess>(std::chrono::seconds(30)));

    if (args[0] == "describe") {
        char letter = 'E';
        for (const std::string& line : backend.describeDrives()) std::printf("%c: %s\n", letter++, line.c_str());
        return 0;
    }
    if (args.size() != 4) return usage();
    if (args[0] == "dump") return runTransfer<cardtest::RecordingDumpWindow>(
            [](card::DumpWindow& window, card::VolumeBackend& cardBackend) { return card::runCardDump(window, cardBackend); },
            backend, args);
    if (args[0] == "write") return runTransfer<cardtest::RecordingWriteWindow>(card::runCardWrite, backend, args);
    return usage();
}
