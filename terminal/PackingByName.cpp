/*
 * Infers an image's compression from its name's ending, in any case, and checks it against the
 * packing the command line asked for, refusing a clash.
 */
#include "terminal/PackingByName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace cardterm {
namespace {

// The size check keeps the reverse walk inside the text; bytes pass as unsigned char, since
// tolower of a negative char is undefined.
bool endsWithAnyCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    return std::equal(ending.rbegin(), ending.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

card::Compression packingNamedBy(const std::string& path) {
    if (endsWithAnyCase(path, ".zst")) return card::Compression::Zstd;
    if (endsWithAnyCase(path, ".xz")) return card::Compression::Xz;
    if (endsWithAnyCase(path, ".gz")) return card::Compression::Gzip;
    return card::Compression::None;
}

card::Result<card::Compression> packingOfImageMade(const Invocation& invocation) {
    const card::Compression named = packingNamedBy(invocation.image);
    if (invocation.packing == card::Compression::None) return named;
    // An unrecognised ending, or one that matches, yields the asked packing; "disk.XZ" with Zstd
    // asked gets a refusal naming both.
    if (named == card::Compression::None || named == invocation.packing) return invocation.packing;
    card::TransferReport refusal = card::reportAbout(card::Report::PackingContradictsName, invocation.image);
    refusal.packingAsked = card::compressionName(invocation.packing);
    refusal.packingNamed = card::compressionName(named);
    return refusal;
}

} // namespace cardterm
