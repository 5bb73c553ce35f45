// A build without the compression libraries: a compressed image is refused
// by what it is, by the header's refusal that every transfer and check gives,
// and a plain image is read as ever.

#include "core/image/ImageReader.h"
#include "core/messages/ReportMessages.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NoDecompression, ACompressedImageIsRefusedByName) {
    const std::vector<std::vector<std::uint8_t>> compressed{
        {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x08, 0x41, 0x00, 0x00},
        {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00, 0x00, 0x04},
        {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    cardtest::TempDir dir;
    for (const auto& bytes : compressed) {
        cardtest::writeWholeFile(dir.file("card.Kelpt.zst"), bytes);
        card::Result<card::ImageReader> opened = card::ImageReader::open(dir.file("card.Kelpt.zst"));
        ASSERT_TRUE(opened.ok());
        const std::optional<card::ImageReader> reader(std::move(opened.value()));
        const std::optional<card::TransferReport> refusal = reader->header().refusal();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(card::messageOf(*refusal).text, "compressed image files cannot be read by this build");
    }
    cardtest::writeWholeFile(dir.file("card.Kelpt"), {0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00});
    card::Result<card::ImageReader> plain = card::ImageReader::open(dir.file("card.Kelpt"));
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.value().header().holds());
}

} // namespace
