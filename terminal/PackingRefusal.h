#pragma once
// The packing a command line asks for, which a build without the
// compression libraries cannot do: refused before anything is read or made.

#include "core/image/codecs/Compressor.h"
#include "core/text/TextFormat.h"
#include "terminal/CommandLine.h"

#include <optional>
#include <string>

namespace cardterm {

inline std::optional<std::string> packingRefusal(const Invocation& invocation) {
    if (invocation.packing == card::Compression::None) return std::nullopt;
    if (card::makeCompressor(invocation.packing, invocation.packLevel)) return std::nullopt;
    return card::formatText("this build cannot pack images with %s", card::compressionName(invocation.packing));
}

} // namespace cardterm
