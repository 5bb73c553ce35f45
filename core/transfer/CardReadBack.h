#pragma once
// After the card write, before "done": the written blocks read back from the
// card itself, past every cache, and compared with what was written. A card
// that reports more room than it has (writes beyond its real size wrap round
// or vanish), and a card whose cache acknowledges writes it then loses, are
// caught here rather than called done.

#include "core/card/CardVolume.h"
#include "core/image/ImageReader.h"
#include "core/transfer/TransferWindow.h"
#include "core/transfer/WrittenBlocks.h"

#include <optional>

namespace card {

// Reads the card in large chunks, never beyond the written blocks, telling
// the window its progress after each. Nothing when the card holds every
// written block; otherwise the report of the first differing block, or of
// the block that could not be read. `image` is read again only to find the
// first differing block within a stretch whose digest differs.
Refusal cardHoldsWrittenBlocks(TransferWindow& window, CardVolume& volume,
                                                     const WrittenBlocks& written, ImageReader& image);

} // namespace card
