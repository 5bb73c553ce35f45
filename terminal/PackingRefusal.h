#pragma once
// The packing a command line asks for, which a build without the
// compression libraries cannot do: refused before anything is read or made.

#include "core/image/codecs/Compressor.h"
#include "core/report/Result.h"
#include "terminal/CommandLine.h"

#include <optional>

namespace cardterm {

inline card::Refusal packingRefusal(const Invocation& invocation) {
    if (invocation.packing == card::Compression::None) return std::nullopt;
    if (card::makeCompressor(invocation.packing, invocation.packLevel)) return std::nullopt;
    return card::reportAbout(card::Report::PackingNotBuilt, card::compressionName(invocation.packing));
}

} // namespace cardterm
