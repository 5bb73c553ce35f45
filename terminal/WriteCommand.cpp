#include "Commands.h"

#include "CardVolume.h"
#include "Confirmation.h"
#include "CountingVolumeBackend.h"
#include "DriveLines.h"
#include "ExitStatus.h"
#include "ImageInfo.h"
#include "SafeFiles.h"
#include "TerminalStreams.h"
#include "TerminalWriteWindow.h"

namespace cardterm {
namespace {

// Nothing is asked or written unless the card's disk can be named: a letter
// that names no disk now might name one a moment later.
bool mayOverwrite(const Invocation& invocation, const std::string& driveLine) {
    if (invocation.yes) {
        if (isTerminal(stderr)) std::fprintf(stderr, "Writing %s onto %s\n", invocation.image.c_str(), driveLine.c_str());
        return true;
    }
    if (!isTerminal(stdin)) {
        std::fprintf(stderr, "cardimage: not writing %s onto %s: there is no terminal to confirm it on; give --yes\n",
                     invocation.image.c_str(), driveLine.c_str());
        return false;
    }
    if (confirmOverwrite(invocation.image, driveLine)) return true;
    std::fprintf(stderr, "cardimage: nothing written\n");
    return false;
}

} // namespace

void takeTotalFromImage(ProgressLine& progress, const std::string& imagePath) {
    if (!progress.drawsAnything()) return;
    if (std::optional<InputFile> image = openRegularInput(imagePath)) {
        const ImageInfo info = inspectImage(image->stream.get(), image->size);
        if (info.headerHolds()) progress.setTotal(info.announcedBlocks());
    }
}

int runWrite(TerminalDisks& disks, const Invocation& invocation) {
    ProgressLine progress(terminalOrNull(stderr));
    MessageLines messages(progress);
    const std::string driveText = disks.driveTextFor(invocation.drive);
    const std::optional<std::string> driveLine = driveLineFor(disks.backend(), driveText);
    if (!driveLine) {
        messages.showMessage(card::kTextDriveOpenError, card::kCaptionError);
        return kExitFailed;
    }
    if (!mayOverwrite(invocation, *driveLine)) return kExitFailed;

    takeTotalFromImage(progress, invocation.image);
    CountingVolumeBackend backend(disks.backend(), progress);
    TerminalWriteWindow window(driveText, invocation.image, messages, progress);
    card::runCardWrite(window, backend);
    progress.clear();
    return messages.succeeded() ? kExitSuccess : kExitFailed;
}

} // namespace cardterm
