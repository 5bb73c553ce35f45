#pragma once
// The card dump: copies a card's whole raw volume into an image file. Pass one
// copies blocks into the chosen file until the volume ends; pass two moves that
// raw dump aside under a temporary name and rebuilds the chosen file as header
// plus blocks.

#include "TransferWindow.h"
#include "VolumeBackend.h"

#include <string>

namespace card {

// What the dump needs of the reader's window besides progress and reports.
class DumpWindow : public TransferWindow {
public:
    // Shows the save dialog with the name confirmed last filled in; true when
    // the user confirmed a name.
    virtual bool showSaveDialog() = 0;
    // The full path confirmed last in the save dialog.
    virtual std::string confirmedImagePath() = 0;
};

// The temporary name of the raw dump: the image name with "_t" behind it.
std::string temporaryImagePath(const std::string& imagePath);

// Runs the whole dump; its end, also given to the window, is returned.
TransferReport runCardDump(DumpWindow& window, VolumeBackend& backend);

} // namespace card
