// Image streams as the transfers open them.

#include "FileSystem.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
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

} // namespace
