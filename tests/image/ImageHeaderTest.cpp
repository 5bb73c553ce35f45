/*
 * Checks the eight-byte image header. forBlockCount takes the count as iLastBlock and derives
 * iCheck as the count minus 1234 in wrapping 32-bit arithmetic. encode writes both fields
 * little-endian, and decode turns those bytes back into the same header. isValid accepts a check
 * only when it matches the count exactly.
 */
#include "core/image/ImageHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

using card::ImageHeader;

// One row of the format table: a block count, the check it must yield, and the eight bytes that
// encode both.
struct WorkedHeader {
    std::int32_t blocks;
    std::int32_t check;
    std::array<std::uint8_t, 8> bytes;
};

class WorkedHeaderTest : public ::testing::TestWithParam<WorkedHeader> {};

TEST_P(WorkedHeaderTest, EncodesAndDecodesTheDocumentedBytes) {
    const WorkedHeader& worked = GetParam();
    const ImageHeader header = ImageHeader::forBlockCount(worked.blocks);
    EXPECT_EQ(header.iLastBlock, worked.blocks);
    EXPECT_EQ(header.iCheck, worked.check);
    EXPECT_EQ(header.encode(), worked.bytes);
    EXPECT_EQ(ImageHeader::decode(worked.bytes), header);
    EXPECT_TRUE(header.isValid());
}

// For example, 3446 is 0x0D76 and 3446 - 1234 = 2212 is 0x08A4, each written low byte first.
INSTANTIATE_TEST_SUITE_P(
    FormatTable, WorkedHeaderTest,
    ::testing::Values(WorkedHeader{0, -1234, {0x00, 0x00, 0x00, 0x00, 0x2E, 0xFB, 0xFF, 0xFF}},
                      WorkedHeader{1234, 0, {0xD2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
                      WorkedHeader{3446, 2212, {0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00}},
                      WorkedHeader{-1, -1235, {0xFF, 0xFF, 0xFF, 0xFF, 0x2D, 0xFB, 0xFF, 0xFF}}));

TEST(ImageHeaderValidity, CheckWrapsInThirtyTwoBits) {
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    // min - 1234 wraps to the top of the range; the check must still hold.
    const ImageHeader lowest = ImageHeader::forBlockCount(min);
    // min + 2^32 - 1234 equals max + 1 - 1234, that is, max - 1233.
    EXPECT_EQ(lowest.iCheck, max - 1233);
    EXPECT_TRUE(lowest.isValid());
    EXPECT_TRUE(ImageHeader::forBlockCount(max).isValid());
}

TEST(ImageHeaderValidity, RefusesACheckThatIsOffByOne) {
    for (const std::int32_t blocks : {0, 1, 3446, -1}) {
        ImageHeader header = ImageHeader::forBlockCount(blocks);
        // Adding 1 and then subtracting 2 tries a check one above and then one below the right
        // value.
        header.iCheck += 1;
        EXPECT_FALSE(header.isValid()) << blocks;
        header.iCheck -= 2;
        EXPECT_FALSE(header.isValid()) << blocks;
    }
}

} // namespace
