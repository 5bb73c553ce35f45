#pragma once
// What a write onto one card or several checks before it asks: the card is
// unmounted and overwritten only for an image that the write will take. A
// mistyped name, an image a card cannot hold, or one that is not what its
// .sha256 file names, is refused while the cards' file systems are still
// mounted, with the same reports as the write's own checks, which follow
// the unmount.

#include "core/image/ImageHeader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cardterm {

// A disk the image is to go onto.
struct DiskForImage {
    std::string reportPrefix; // before its reports: "F: " where several cards share the lines
    std::optional<std::uint64_t> sizeBytes; // nothing: not told
};

// Whether every disk can hold `blocks` (a disk of unknown size is written all
// the same, as the write finds its end); false after a report for each that
// cannot, with both sizes.
bool everyDiskHolds(std::uint64_t blocks, std::span<const DiskForImage> disks);

// The image's own refusals once (its header, and a plain image file too
// short for the blocks it announces), then each disk that cannot hold it,
// then the checksum, which reads the whole file, once: false after the
// reports.
// `form`: whether the image file holds a header or is a raw image.
bool imageFitsTheDisks(const std::string& imagePath, std::span<const DiskForImage> disks,
                       card::ImageForm form = card::ImageForm::Headed);

} // namespace cardterm
