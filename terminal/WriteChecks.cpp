/*
 * Refuses an image before any card is touched. It checks in order the image's own refusal, then
 * its missing blocks, then each disk too small for it, and last its checksum. A report is printed
 * for what fails, and the function answers false at the first stage that fails.
 */
#include "terminal/WriteChecks.h"

#include "core/image/ImageChecksum.h"
#include "core/image/ImageHeader.h"
#include "terminal/ImageInfo.h"
#include "terminal/ReportLines.h"

namespace cardterm {

bool everyDiskHolds(std::uint64_t blocks, std::span<const DiskForImage> disks) {
    bool fits = true;
    for (const DiskForImage& disk : disks) {
        // A disk's capacity is counted in whole blocks, rounded down: a size of 2.5 blocks holds
        // 2. Every disk is checked rather than stopping at the first, so each short one gets its
        // own report; a disk of unknown size passes.
        if (disk.sizeBytes && blocks > *disk.sizeBytes / card::kBlockSize) {
            printReport(card::imageLargerThanCard(blocks, *disk.sizeBytes / card::kBlockSize), stderr,
                        disk.reportPrefix);
            fits = false;
        }
    }
    return fits;
}

bool imageFitsTheDisks(const std::string& imagePath, std::span<const DiskForImage> disks, card::ImageForm form) {
    const card::Result<InspectedImage> opened = openInspectedImage(imagePath, form);
    if (!opened.ok()) {
        printReport(opened.report());
        return false;
    }
    const InspectedImage* image = &opened.value();
    if (image->info.refusal) {
        printReport(*image->info.refusal);
        return false;
    }
    // A plain image's size already tells that blocks are missing; a packed
    // one is found short only at its end, and the write then fails.
    if (const std::uint64_t missing = image->info.missingBlocks(); missing > 0) {
        card::TransferReport lacking =
            card::reportCounting(card::Report::ImageLacksBlocks, missing, image->info.announcedBlocks());
        lacking.subject = imagePath;
        printReport(lacking);
        return false;
    }
    if (!everyDiskHolds(image->info.announcedBlocks(), disks)) return false;
    // This is reached only when the image fits every disk, so a card too small for the image is
    // refused without reading the whole file.
    if (const card::Refusal refusal = card::checksumRefusal(imagePath)) {
        printReport(*refusal);
        return false;
    }
    return true;
}

} // namespace cardterm
