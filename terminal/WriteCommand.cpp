#include "terminal/Commands.h"

#include "core/image/ImageChecksum.h"
#include "core/image/ImageJudgement.h"
#include "terminal/CardSession.h"
#include "terminal/Confirmation.h"
#include "terminal/ImageInfo.h"
#include "terminal/SeveralCardsWrite.h"
#include "terminal/TerminalWriteWindow.h"

namespace cardterm {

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
        // Nothing is asked or written unless the card's disk can be named: a
        // letter that names no disk now might name one a moment later.
        return imageFitsTheDisk(invocation.image, disk, reports) &&
               mayOverwrite(invocation.image, invocation.yes, {disk.driveLine});
    };
    return runOnNamedDisk(disks, invocation, checks, [&](const CardSession& session) {
        TerminalWriteWindow window(session.disk.driveText, invocation.image, session.reports, session.progress,
                                   true);
        card::runCardWrite(window, session.backend);
    });
}

} // namespace cardterm
