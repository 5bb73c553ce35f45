#pragma once
// The card dump: copies a card's whole raw volume into an image file. Pass one
// copies blocks into the chosen file until the volume ends; pass two moves that
// raw dump aside under a temporary name and rebuilds the chosen file as header
// plus blocks. A packed dump packs the blocks as pass one reads them, and pass
// two puts a small stream holding the header in front of that packed raw dump:
// the format's own tool unpacks the two streams one after the other into the
// image, and no unpacked copy of the card is ever on disk.

#include "core/image/ImageCompression.h"
#include "core/transfer/TransferWindow.h"

#include <functional>
#include <optional>
#include <string>

namespace card {

class VolumeBackend;

// What the dump needs of the reader's window besides progress and reports.
// Every call is made on the thread that runs runCardDump().
class DumpWindow : public TransferWindow {
public:
    // Shows the save dialog with the name confirmed last filled in; true when
    // the user confirmed a name.
    virtual bool showSaveDialog() = 0;
    // The full path confirmed last in the save dialog; asked once
    // showSaveDialog() returned true.
    virtual std::string confirmedImagePath() = 0;
    // The image is about to be built under this hidden name beside its own
    // (a file system without unnamed files), until it is whole: a terminal
    // deletes it should a signal end the program, as the dump cannot.
    virtual void hiddenFileComing(const std::string& /*path*/) {}
    // Runs `change`, a change of the files' names (the raw dump moved aside;
    // the image put under its name and the raw dump deleted), as one step,
    // and returns what it returned: a terminal that a signal ends must find
    // the names before or after it, to say what is left.
    virtual bool changeNames(const std::function<bool()>& change) { return change(); }
};

// The temporary name of the raw dump: the image name with "_t" behind it.
std::string temporaryImagePath(const std::string& imagePath);

// How the image is packed: not at all, as the windows make it, or by one of
// the formats at a level (the tool's own default when nothing).
struct DumpPacking {
    Compression compression = Compression::None;
    std::optional<int> level;
};

// Whether the dump also makes the image's checksum file beside it (NAME.sha256,
// as sha256sum writes it), from the image's bytes as they are written.
enum class DumpChecksum { None, Sha256File };

// Runs the whole dump and returns its end, also given to the window; the
// threads it starts to build or pack the image are joined by then. `window`
// and `backend` stay the caller's and are used only during the call.
TransferReport runCardDump(DumpWindow& window, VolumeBackend& backend, const DumpPacking& packing = {},
                           DumpChecksum checksum = DumpChecksum::None);

} // namespace card
