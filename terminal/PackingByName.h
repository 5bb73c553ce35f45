#pragma once
// The packing of an image that is made (by a dump, or from a raw image) told
// by the image's name when no option gives it: a file named `.zst`, `.xz` or
// `.gz` that is no such stream would fail the very tools its name calls for.
// An option that the name contradicts is refused before anything is read.

#include "core/image/ImageCompression.h"
#include "core/report/Result.h"
#include "terminal/CommandLine.h"

#include <string>

namespace cardterm {

// The packing that the name's ending (.zst, .xz, .gz, in any case) calls
// for; None for any other ending.
card::Compression packingNamedBy(const std::string& path);

// The packing of the image made (IMAGE): the one asked for, or without an
// option the one the name calls for; refused (PackingContradictsName) when
// the option asks for another than the name's ending calls for.
card::Result<card::Compression> packingOfImageMade(const Invocation& invocation);

} // namespace cardterm
