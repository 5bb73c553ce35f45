#include "terminal/Commands.h"

#include "core/image/ImageChecksum.h"
#include "core/image/ImageJudgement.h"
#include "core/text/ShownText.h"
#include "terminal/CardSession.h"
#include "terminal/Confirmation.h"
#include "terminal/ImageInfo.h"
#include "terminal/SeveralCardsWrite.h"
#include "terminal/TerminalStreams.h"
#include "terminal/TerminalWriteWindow.h"

namespace cardterm {
namespace {

// Nothing is asked or written unless the card's disk can be named: a letter
// that names no disk now might name one a moment later.
bool mayOverwrite(const Invocation& invocation, const std::string& driveLine) {
    const std::string shownImage = card::withControlsShown(invocation.image);
    const std::string shownDrive = card::withControlsShown(driveLine);
    if (invocation.yes) {
        if (isTerminal(stderr)) std::fprintf(stderr, "Writing %s onto %s\n", shownImage.c_str(), shownDrive.c_str());
        return true;
    }
    if (!isTerminal(stdin)) {
        std::fprintf(stderr, "cardimage: not writing %s onto %s: there is no terminal to confirm it on; give --yes\n",
                     shownImage.c_str(), shownDrive.c_str());
        return false;
    }
    if (confirmOverwrite(invocation.image, driveLine)) return true;
    std::fprintf(stderr, "cardimage: nothing written\n");
    return false;
}

} // namespace

// The card is unmounted and overwritten only for an image that the write
// will take: a mistyped name, an image the card cannot hold, or one that is
// not what its .sha256 file names, is refused while the card's file systems
// are still mounted. The same reports as the write's own checks, which
// follow the unmount; the checksum, which reads the whole file, comes last.
bool imageFitsTheDisk(const std::string& imagePath, const HeldDisk& disk, ReportLines& reports) {
    const std::optional<InspectedImage> image = openInspectedImage(imagePath);
    if (!image) {
        reports.show(card::reportOf(card::Report::ImageDoesNotOpen));
        return false;
    }
    const ImageInfo& info = image->info;
    if (info.refusal) {
        reports.show(*info.refusal);
        return false;
    }
    if (disk.sizeBytes && info.announcedBlocks() > *disk.sizeBytes / card::kBlockSize) {
        reports.show(card::reportOf(card::Report::ImageLargerThanCard));
        return false;
    }
    if (const card::Refusal refusal = card::checksumRefusal(imagePath)) {
        reports.show(*refusal);
        return false;
    }
    return true;
}

int runWrite(TerminalDisks& disks, const Invocation& invocation) {
    if (invocation.drives.size() > 1) return runWriteOnSeveral(disks, invocation);
    const auto checks = [&](const HeldDisk& disk, ReportLines& reports) {
        if (disk.driveLine.empty()) {
            reports.show(card::reportOf(card::Report::DriveOpenError));
            return false;
        }
        return imageFitsTheDisk(invocation.image, disk, reports) && mayOverwrite(invocation, disk.driveLine);
    };
    return runOnNamedDisk(disks, invocation, checks, [&](const CardSession& session) {
        TerminalWriteWindow window(session.disk.driveText, invocation.image, session.reports, session.progress,
                                   true);
        card::runCardWrite(window, session.backend);
    });
}

} // namespace cardterm
