#pragma once
// After the card write, before "done": the written blocks read back from the
// card itself, past every cache, and compared with what was written. A card
// that reports more room than it has (writes beyond its real size wrap round
// or vanish), and a card whose cache acknowledges writes it then loses, are
// caught here rather than called done.

#include "CardVolume.h"
#include "CardWrite.h"
#include "ImageReader.h"
#include "WrittenBlocks.h"

#include <cstdint>

namespace card {

// Reads the card in large chunks, never beyond the written blocks, with the
// bar running from 0 again in the steps of the write of an image of
// `blockCount` blocks. True when the card holds every written block;
// otherwise the first differing block, or the block that could not be read,
// has been reported. `image` is read again only to find the first differing
// block within a stretch whose digest differs.
bool cardHoldsWrittenBlocks(WriteWindow& window, CardVolume& volume, const WrittenBlocks& written,
                            ImageReader& image, std::int32_t blockCount);

} // namespace card
