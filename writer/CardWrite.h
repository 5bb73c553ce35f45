#pragma once
// The card write: checks an image file's header and writes its blocks onto the
// card's raw volume, block 0 first, with the image size in the status label and
// the progress in a bar that moves once per 100 blocks; then reads them back
// from the card and compares them, the bar running again, before "done".

#include "ImageHeader.h"
#include "MessageBoxSink.h"
#include "VolumeBackend.h"

#include <cstdint>
#include <string>

namespace card {

// What the card write needs of the writer's window.
class WriteWindow : public MessageBoxSink {
public:
    virtual std::string driveText() = 0;
    // The full path confirmed last in the open dialog; empty before the first.
    virtual std::string confirmedImagePath() = 0;
    // Shows the open dialog; true when the user confirmed an existing file.
    virtual bool showOpenDialog() = 0;
    // The status label.
    virtual void setStatusText(const std::string& text) = 0;
    // The progress bar, 0 to 100.
    virtual void setProgress(int position) = 0;
    // The panel that holds the progress bar.
    virtual void setProgressVisible(bool visible) = 0;
    virtual void repaintNow() = 0;
};

inline constexpr const char* kCaptionQuillon = "Quillon";
// The caption of the warning that the image file ended before its last block.
inline constexpr const char* kCaptionSurprised = "surprised";
inline constexpr std::int32_t kBlocksPerBarStep = 100;
// Behind the image size in the status label while the card is read back.
inline constexpr const char* kVerifyingSuffix = ", verifying";

// The bar's position at block b of an image of blockCount blocks, 0 to 100.
int progressPosition(std::int32_t block, std::int32_t blockCount);

// Runs the whole write; every end is reported to the window.
void runCardWrite(WriteWindow& window, VolumeBackend& backend);

// Compares the card with the image as the write's read back does, writing
// nothing: the card is opened for reading, with nothing unmounted, and the
// image's blocks are taken as the write would put them on the card. Every
// end is reported to the window, "done" when the card holds the image.
void runCardVerify(WriteWindow& window, VolumeBackend& backend);

} // namespace card
