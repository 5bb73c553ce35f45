// An image's .sha256 file: which digest it names for the image, in the forms
// sha256sum writes, and the write's refusal of an image whose bytes are not
// those it names.

#include "core/image/ImageChecksum.h"
#include "core/image/ReadBytesDigest.h"
#include "core/messages/ReportMessages.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using cardtest::TempDir;

// sha256sum of the three bytes "abc" and of "abd".
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kAbd = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";

struct NamedRow {
    const char* name;
    std::string text;
    std::optional<std::string> digest;
};
void PrintTo(const NamedRow& row, std::ostream* out) { *out << row.name; }

class DigestNamedFor : public ::testing::TestWithParam<NamedRow> {};

TEST_P(DigestNamedFor, TheImagesLineOrTheOnlyOne) {
    EXPECT_EQ(card::digestNamedFor(GetParam().text, "card.Kelpt.zst"), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DigestNamedFor,
    ::testing::Values(
        NamedRow{"TextMode", std::string(kAbc) + "  card.Kelpt.zst\n", kAbc},
        NamedRow{"BinaryMode", std::string(kAbc) + " *card.Kelpt.zst\n", kAbc},
        NamedRow{"WithFolder", std::string(kAbc) + "  images/card.Kelpt.zst\n", kAbc},
        NamedRow{"NoNewLine", std::string(kAbc) + "  card.Kelpt.zst", kAbc},
        NamedRow{"WindowsLineEnd", std::string(kAbc) + "  card.Kelpt.zst\r\n", kAbc},
        NamedRow{"UpperCase", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  card.Kelpt.zst\n",
                 kAbc},
        NamedRow{"OnlyLineOtherName", std::string(kAbd) + "  renamed.zst\n", kAbd},
        NamedRow{"ItsLineAmongOthers",
                 std::string(kAbd) + "  other.Kelpt.zst\n" + kAbc + "  card.Kelpt.zst\n" + kAbd + "  card.Kelpt\n",
                 kAbc},
        NamedRow{"OthersOnly", std::string(kAbd) + "  other.Kelpt.zst\n" + kAbd + "  card.Kelpt\n", std::nullopt},
        NamedRow{"DigestCutShort", std::string(kAbc).substr(0, 63) + "  card.Kelpt.zst\n", std::nullopt},
        NamedRow{"NotHex", std::string(63, 'a') + "g  card.Kelpt.zst\n", std::nullopt},
        NamedRow{"Empty", "", std::nullopt},
        // sha256sum --tag's line, and the digest alone, as download sites give them.
        NamedRow{"Tagged", "SHA256 (card.Kelpt.zst) = " + std::string(kAbc) + "\n", kAbc},
        NamedRow{"TaggedNameWithParenthesis", "SHA256 (card) = (1).zst) = " + std::string(kAbc) + "\n", kAbc},
        NamedRow{"TaggedAmongOthers",
                 "SHA256 (other.zst) = " + std::string(kAbd) + "\nSHA256 (card.Kelpt.zst) = " + kAbc + "\n", kAbc},
        NamedRow{"TaggedOtherAlgorithm", "SHA1 (card.Kelpt.zst) = " + std::string(kAbc) + "\n", std::nullopt},
        NamedRow{"TaggedDigestCutShort", "SHA256 (card.Kelpt.zst) = " + std::string(kAbc).substr(1) + "\n", std::nullopt},
        NamedRow{"DigestAlone", std::string(kAbc) + "\n", kAbc},
        NamedRow{"DigestAloneNoNewLine", kAbc, kAbc},
        NamedRow{"DigestAloneWindowsLineEnd", std::string(kAbc) + "\r\n", kAbc},
        NamedRow{"DigestAloneTwice", std::string(kAbc) + "\n" + kAbc + "\n", std::nullopt},
        NamedRow{"DigestAloneTooLong", std::string(kAbc) + "a\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

std::string refusalText(const card::Refusal& refusal) {
    return refusal ? card::messageOf(*refusal).text : "none";
}

TEST(ChecksumRefusal, ComparesTheImageFilesBytesWithTheDigestBesideIt) {
    struct Row {
        const char* name;
        std::optional<std::string> checksumFile; // nothing: none beside the image
        std::string refusal;
    };
    const std::vector<Row> rows{
        {"NoChecksumFile", std::nullopt, "none"},
        {"Matches", std::string(kAbc) + "  card.Kelpt.zst\n", "none"},
        {"Differs", std::string(kAbd) + "  card.Kelpt.zst\n", "image file does not match its .sha256 checksum"},
        {"NamesNoDigest", "card.Kelpt.zst\n", "the .sha256 file beside the image holds no checksum for it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string image = dir.file("card.Kelpt.zst");
        cardtest::writeWholeFile(image, {'a', 'b', 'c'});
        if (row.checksumFile) {
            cardtest::writeWholeFile(dir.file("card.Kelpt.zst.sha256"),
                                     std::vector<std::uint8_t>(row.checksumFile->begin(), row.checksumFile->end()));
        }
        EXPECT_EQ(refusalText(card::checksumRefusal(image)), row.refusal);
    }
}

// The bytes a transfer read, each once, in the file's order: read again
// from the start (a read back's way back to a block), in pieces that
// overlap, the digest is still the file's.
TEST(ReadBytesDigest, CountsEachByteOnceInTheFilesOrder) {
    const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
    card::ReadBytesDigest digest;
    ASSERT_TRUE(digest.add(0, std::span(abc).first(2)));
    ASSERT_TRUE(digest.add(0, std::span(abc).first(1))); // read again from the start
    ASSERT_TRUE(digest.add(2, std::span(abc).subspan(2, 1)));
    ASSERT_TRUE(digest.add(1, std::span(abc).subspan(1, 2))); // overlaps what was read
    EXPECT_EQ(digest.bytesHashed(), 3u);
    EXPECT_EQ(digest.finishHex(), kAbc);

    card::ReadBytesDigest gap;
    EXPECT_TRUE(gap.add(1, std::span(abc).subspan(1))); // not from the first byte: nothing counts
    EXPECT_EQ(gap.bytesHashed(), 0u);
}

} // namespace
