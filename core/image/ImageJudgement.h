#pragma once
// What an image's header says to the transfers and the terminal alike: whether
// it is refused and why (core/messages has the words, its size's too).

#include "core/image/ImageHeader.h"
#include "core/report/Result.h"

#include <cstdint>
#include <optional>

namespace card {

// The one size that fills a 128k Eprom, which the size text names.
inline constexpr std::int32_t kEpromBlockCount = 3446;

// Why a header is refused, or nothing when it holds: HeaderLastBlockFailed
// (no count, or one below zero), HeaderCheckFailed (no check value) or
// HeaderMismatch. `fieldsRead` is how many of its two fields the file held
// whole, 0 to 2 (a field cut short counts as missing); `header` holds those
// that were read. The write and the terminal program's image checks give
// the same refusal.
Refusal headerRefusal(int fieldsRead, const ImageHeader& header);

} // namespace card
