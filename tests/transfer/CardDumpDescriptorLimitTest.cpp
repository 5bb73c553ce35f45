// The dump when the process may open only a file or two more: the image is
// built from the raw dump through pass one's own open file, after the card,
// where that file cannot be opened a second time, and the raw dump stays
// under the temporary name where the image is the file that cannot be made.
#include "tests/support/TempDir.h"
#include "tests/transfer/FakeCardDump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace cardtest;

// Lowers the open-file limit so that exactly `count` more descriptors can be
// opened; the old limit comes back when this goes.
class MoreDescriptors {
public:
    explicit MoreDescriptors(int count) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
        const int lowestFree = ::fcntl(0, F_DUPFD, 0);
        if (lowestFree < 0) throw std::runtime_error("no descriptor free");
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree + count);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~MoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    MoreDescriptors(const MoreDescriptors&) = delete;
    MoreDescriptors& operator=(const MoreDescriptors&) = delete;

private:
    rlimit saved_{};
};

TEST(CardDumpDescriptorLimit, RawDumpStaysUnderTheTemporaryNameWhenNoImageCanBeMade) {
    TempDir dir;
    {
        // A sanitizer's type check needs descriptors of its own the first
        // time it meets a type: a first dump lets it meet them all while
        // there are plenty.
        FakeCardDump first(1);
        first.run(dir.file("first.Kelpt"));
        ASSERT_EQ(first.window.messages, (std::vector<ShownMessage>{{"done", "image"}}));
    }
    FakeCardDump dump(6); // the fake volume holds no descriptor
    {
        MoreDescriptors limit(1);
        dump.run(dir.file("card.Kelpt"));
    }

    EXPECT_EQ(dump.window.messages, (std::vector<ShownMessage>{{"image file tmp does not open", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{1});
    EXPECT_FALSE(std::filesystem::exists(dir.file("card.Kelpt")));
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt_t")), dump.rawBytes());
    EXPECT_EQ(dump.window.statusText, "6 blocks read");
}

// Two: the raw dump and the image open, but the raw dump cannot be opened
// again for the copy beside the first pass.
TEST(CardDumpDescriptorLimit, ImageIsCopiedAfterTheCardWhenTheRawDumpCannotBeOpenedAgain) {
    TempDir dir;
    {
        FakeCardDump first(1); // as above
        first.run(dir.file("first.Kelpt"));
        ASSERT_EQ(first.window.messages, (std::vector<ShownMessage>{{"done", "image"}}));
    }
    FakeCardDump dump(1500);
    {
        MoreDescriptors limit(2);
        dump.run(dir.file("card.Kelpt"));
    }

    EXPECT_EQ(dump.window.messages, (std::vector<ShownMessage>{{"done", "image"}}));
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.imageBytes());
    EXPECT_FALSE(std::filesystem::exists(dir.file("card.Kelpt_t")));
}

} // namespace
