#pragma once
// The card dump: copies a card's whole raw volume into an image file. Pass one
// copies blocks into the chosen file until the volume ends; pass two moves that
// raw dump aside under a temporary name and rebuilds the chosen file as header
// plus blocks.

#include "MessageBoxSink.h"
#include "VolumeBackend.h"

#include <string>

namespace card {

// What the dump needs of the reader's window.
class DumpWindow : public MessageBoxSink {
public:
    virtual std::string driveText() = 0;
    // Shows the save dialog with the name confirmed last filled in; true when
    // the user confirmed a name.
    virtual bool showSaveDialog() = 0;
    // The full path confirmed last in the save dialog.
    virtual std::string confirmedImagePath() = 0;
    // The status label.
    virtual void setStatusText(const std::string& text) = 0;
    virtual void repaintNow() = 0;
};

inline constexpr const char* kCaptionImage = "image";

// The temporary name of the raw dump: the image name with "_t" behind it.
std::string temporaryImagePath(const std::string& imagePath);

// Runs the whole dump; every end is reported to the window.
void runCardDump(DumpWindow& window, VolumeBackend& backend);

} // namespace card
