/*
 * Turns a finished digest into text, two lower-case hex digits per byte, high nibble first.
 */
#include "core/image/Sha256.h"

namespace card {

std::string hexOf(const Sha256::Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

} // namespace card
