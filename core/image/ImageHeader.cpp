/*
 * Builds, checks and converts the 8-byte image header. The block count sits in bytes 0 to 3 and
 * the check value in bytes 4 to 7, both little-endian. The check is the count minus
 * kCheckConstant, worked in unsigned 32-bit arithmetic so it wraps rather than overflows. isValid
 * adds the constant back and compares the result with the count.
 */
#include "core/image/ImageHeader.h"

#include <algorithm>

namespace card {

Int32Bytes encodeInt32LE(std::int32_t value) {
    // Shifting the unsigned form keeps the shifts defined for negative values, so -1 becomes FF FF
    // FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

std::int32_t decodeInt32LE(std::span<const std::uint8_t, 4> bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return static_cast<std::int32_t>(bits); // two's complement conversion (C++20)
}

std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    // Unsigned addition is modular, so a sum past INT32_MAX wraps instead of being undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

ImageHeader ImageHeader::forBlockCount(std::int32_t blockCount) {
    // Example: 3446 blocks gives the check 2212, and INT32_MIN gives 2147482414 after wrapping.
    return {blockCount, wrappingSub(blockCount, kCheckConstant)};
}

bool ImageHeader::isValid() const {
    // Adding the constant back undoes forBlockCount, so 2212 + 1234 = 3446 matches the count 3446.
    return wrappingAdd(iCheck, kCheckConstant) == iLastBlock;
}

std::array<std::uint8_t, kHeaderSize> ImageHeader::encode() const {
    std::array<std::uint8_t, kHeaderSize> bytes{};
    const Int32Bytes last = encodeInt32LE(iLastBlock);
    const Int32Bytes check = encodeInt32LE(iCheck);
    std::copy(last.begin(), last.end(), bytes.begin());
    std::copy(check.begin(), check.end(), bytes.begin() + 4);
    return bytes;
}

ImageHeader ImageHeader::decode(std::span<const std::uint8_t, kHeaderSize> bytes) {
    // The fields are taken in the order encode() writes them: the count first, then the check.
    return {decodeInt32LE(bytes.first<4>()), decodeInt32LE(bytes.last<4>())};
}

} // namespace card
