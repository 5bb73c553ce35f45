#pragma once
// cardimage's command line: one command and its arguments, parsed with CLI11.

#include "core/image/ImageCompression.h"
#include "core/image/ImageHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cardterm {

enum class Command { List, Info, Dump, Write, Verify, ToRaw, FromRaw, Probe, Copy };

struct Invocation {
    Command command = Command::List;
    std::string image; // the image file (IMAGE)
    std::string drive; // a drive letter or a device path (DRIVE); write: the first
    std::vector<std::string> drives; // write, verify: every DRIVE, one image onto (or against) each card
    std::string raw;   // the headerless file of to-raw and from-raw (RAW)
    std::string source; // copy: the card copied (SOURCE), a letter or a device path
    std::optional<std::int64_t> blocks; // copy: only the source's first blocks (--blocks N)
    bool noProbe = false; // write, copy: the cards written without the counterfeit probe first
    bool json = false; // info, list: for scripts
    bool progress = false; // dump, write, verify: plain progress lines where standard error is no terminal
    bool yes = false;  // write, copy, probe: no question before overwriting the card
    bool destructive = false; // probe: the stamped blocks not put back
    bool sha256 = false; // dump: the image's .sha256 file beside it too
    bool rawImage = false; // write, verify: IMAGE is a raw image (no header), plain or packed
    // dump, from-raw, copy --image: the image packed as it is made; the level the tool's default when nothing.
    card::Compression packing = card::Compression::None;
    std::optional<int> packLevel;
};

inline card::ImageForm imageFormOf(const Invocation& invocation) {
    return invocation.rawImage ? card::ImageForm::Raw : card::ImageForm::Headed;
}

// The invocation, or the exit status after --help or a usage error has been
// printed (help on standard output, errors on standard error).
std::variant<Invocation, int> parseCommandLine(int argc, char** argv);

} // namespace cardterm
