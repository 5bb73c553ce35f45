// The dump when the process may open one file more but not two: pass two
// reads the raw dump through pass one's own open file, and the image it
// builds is the file that cannot be made.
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

// Lowers the open-file limit so that exactly one more descriptor can be
// opened; the old limit comes back when this goes.
class OneMoreDescriptor {
public:
    OneMoreDescriptor() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
        const int lowestFree = ::fcntl(0, F_DUPFD, 0);
        if (lowestFree < 0) throw std::runtime_error("no descriptor free");
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~OneMoreDescriptor() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    OneMoreDescriptor(const OneMoreDescriptor&) = delete;
    OneMoreDescriptor& operator=(const OneMoreDescriptor&) = delete;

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
        OneMoreDescriptor limit;
        dump.run(dir.file("card.Kelpt"));
    }

    EXPECT_EQ(dump.window.messages, (std::vector<ShownMessage>{{"image file tmp does not open", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{1});
    EXPECT_FALSE(std::filesystem::exists(dir.file("card.Kelpt")));
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt_t")), dump.rawBytes());
    EXPECT_EQ(dump.window.statusText, "6 blocks read");
}

} // namespace
