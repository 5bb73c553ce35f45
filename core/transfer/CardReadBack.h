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

// Written blocks from `first` up to `end`, `first` the first of a stretch
// (see WrittenBlocks), `end` at most written.count().
struct WrittenSpan {
    std::int64_t first = 0;
    std::int64_t end = 0;
};

// Reads the span's blocks back in large chunks, never beyond them, telling
// the window its progress after each as the blocks checked so far,
// `checkedBefore` of them checked before this span; the caller has told the
// window that the read back started. Nothing when the card holds every block
// of the span; otherwise the report of the first differing block, or of the
// block that could not be read. `image` is read again only to find the first
// differing block within a stretch whose digest differs, and stands anywhere
// afterwards. The card is read on a thread of its own, a few chunks ahead of
// the comparison, and joined before the call returns; the window is called on
// the calling thread only. Everything passed in stays the caller's.
Refusal cardHoldsWrittenBlocks(TransferWindow& window, CardVolume& volume, const WrittenBlocks& written,
                               ImageReader& image, WrittenSpan span, std::int64_t checkedBefore);

// Whether the card's first `blocks` blocks, made blank before the blocks
// beyond them were written, are blank still, read past every cache. A card
// that wraps round at a size a little short of what it claims puts the last
// blocks written over its start: read back, those blocks are found as they
// were written, and only the start shows where they went. Nothing when it is
// blank (or `blocks` is 0 or less); otherwise the report of its first block
// that is not, or of the block that could not be read. Only the first 4 MiB
// are read, four times the card's start.
Refusal cardStartStaysBlank(CardVolume& volume, std::int64_t blocks);

} // namespace card
