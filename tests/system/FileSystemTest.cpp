// Image streams as the transfers open them.

#include "core/system/FileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;

// The transfers count on the stream's buffer to turn block-sized writes into
// few system calls: nothing reaches the file before the buffer is full.
TEST(ImageStream, HoldsAFullBufferOfWritesBeforeTheFileSeesThem) {
    TempDir dir;
    const std::string path = dir.file("image.Kelpt");
    card::FileStream stream = card::openStream(path, "wb");
    ASSERT_TRUE(stream);
    const std::vector<char> block(512, 'x');
    const std::size_t blocksInBuffer = card::kStreamBufferSize / block.size();
    for (std::size_t i = 0; i + 1 < blocksInBuffer; ++i)
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), stream.get()), block.size());
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "the stream wrote before its buffer was full";

    for (int i = 0; i < 2; ++i) std::fwrite(block.data(), 1, block.size(), stream.get());
    EXPECT_GE(std::filesystem::file_size(path), card::kStreamBufferSize);
    ASSERT_TRUE(card::closeChecked(stream));
    EXPECT_EQ(std::filesystem::file_size(path), (blocksInBuffer + 1) * block.size());
}

// A file that does not open says why: what stood under its name where that
// is no regular file, for reading and for writing alike, else the system's
// error number; nothing is made or emptied on the way.
TEST(ImageStream, ThatDoesNotOpenSaysWhy) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    using Found = card::OpenedFile::Found;
    struct Row {
        std::string path;
        const char* mode;
        Found found;
        long errorNumber;
    };
#ifdef _WIN32
    const long noFile = ERROR_FILE_NOT_FOUND;
    const long noFolder = ERROR_PATH_NOT_FOUND;
#else
    const long noFile = ENOENT;
    const long noFolder = ENOENT;
#endif
    const std::vector<Row> rows{
        {dir.file("none"), "rb", Found::RegularFile, noFile},
        {dir.file("no-folder/none"), "wb", Found::RegularFile, noFolder},
        {dir.file("folder"), "rb", Found::Folder, 0},
        {dir.file("folder"), "w+b", Found::Folder, 0},
#ifndef _WIN32
        {"/dev/null", "rb", Found::OtherThanFile, 0},
        {"/dev/null", "wb", Found::OtherThanFile, 0},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + " " + row.mode);
        const card::OpenedFile opened = card::openFile(row.path, row.mode);
        EXPECT_FALSE(opened.stream);
        EXPECT_EQ(opened.found, row.found);
        EXPECT_EQ(opened.status.errorNumber, row.errorNumber);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

// The copy of the dump's second pass: from where the raw dump stands to
// behind the image's header, exact to the byte, and an input that ends early
// told from a complete copy.
struct CopyRow {
    const char* name;
    std::size_t inputBytes;
    std::uint64_t asked;
    card::CopyEnd end;
};
void PrintTo(const CopyRow& row, std::ostream* out) { *out << row.name; }

class ImageCopyTest : public ::testing::TestWithParam<CopyRow> {};

TEST_P(ImageCopyTest, CopiesBehindTheHeaderAndSaysHowItEnded) {
    const CopyRow& row = GetParam();
    TempDir dir;
    std::vector<std::uint8_t> input(row.inputBytes);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeWholeFile(dir.file("raw"), input);
    const std::vector<std::uint8_t> header{1, 2, 3, 4, 5, 6, 7, 8};
    card::FileStream from = card::openStream(dir.file("raw"), "rb");
    card::FileStream to = card::openStream(dir.file("image"), "wb");
    ASSERT_TRUE(from && to);
    ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), to.get()), header.size());

    EXPECT_EQ(card::copyBytes(from.get(), to.get(), row.asked), row.end);
    const std::size_t copied = std::min<std::size_t>(input.size(), static_cast<std::size_t>(row.asked));
    EXPECT_EQ(std::ftell(to.get()), static_cast<long>(header.size() + copied)) << "the image stream stands elsewhere";
    // What follows goes behind the copied bytes.
    ASSERT_EQ(std::fwrite("!", 1, 1, to.get()), 1u);
    ASSERT_TRUE(card::closeChecked(to));

    std::vector<std::uint8_t> expected = header;
    expected.insert(expected.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(copied));
    expected.push_back('!');
    EXPECT_TRUE(readWholeFile(dir.file("image")) == expected) << "the image holds other bytes";
}

constexpr std::size_t kBig = 3 * card::kStreamBufferSize + 512 * 5;

INSTANTIATE_TEST_SUITE_P(
    Copies, ImageCopyTest,
    ::testing::Values(CopyRow{"Nothing", 0, 0, card::CopyEnd::Complete},
                      CopyRow{"OneBlock", 512, 512, card::CopyEnd::Complete},
                      CopyRow{"ManyBuffersFull", kBig, kBig, card::CopyEnd::Complete},
                      // The raw dump may hold more than the header announces; the rest stays behind.
                      CopyRow{"PartOfTheInput", kBig, kBig - 512, card::CopyEnd::Complete},
                      CopyRow{"InputOneByteShort", kBig - 1, kBig, card::CopyEnd::InputEnded},
                      CopyRow{"EmptyInput", 0, 512, card::CopyEnd::InputEnded}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
