// cardimage's conversions to and from raw images when the disk under the
// output fails partway: full before the copy ends, or refusing the output's
// blocks when they are forced to it. The run fails, nothing is left beside
// the output's name, and an older file under that name stays as it was.

#include "tests/support/DeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/FaultyCard.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <system_error>
#include <vector>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;

constexpr std::size_t kInputBlocks = 2048; // 1 MiB, more than the small disk takes

struct Conversion {
    std::vector<std::string> command;
    const char* input;
};
// The packed output is written by an encoder of its own thread: its failure
// must reach the run all the same.
const Conversion kConversions[] = {
    {{"to-raw"}, "card.Kelpt"}, {{"from-raw"}, "card.raw"}, {{"from-raw", "--zstd"}, "card.raw"}};

std::string commandText(const Conversion& conversion) {
    std::string text;
    for (const std::string& word : conversion.command) text += (text.empty() ? "" : " ") + word;
    return text;
}

std::vector<std::string> arguments(const Conversion& conversion, const std::string& input, const std::string& output) {
    std::vector<std::string> words = conversion.command;
    words.push_back(input);
    words.push_back(output);
    return words;
}

const std::vector<std::uint8_t> kOlderOutput(4096, 0xAA);

class CardimageConversionFaultTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const std::vector<card::Block> blocks = patternBlocks(kInputBlocks, 5);
        writeWholeFile(inputs.file("card.Kelpt"), imageFileOf(blocks));
        writeWholeFile(inputs.file("card.raw"), bytesOfBlocks(blocks));
    }

    // The run failed with `error` and the reason line `reason` (none when
    // empty), and its folder holds the older output as it was and nothing
    // else (a file system's own lost+found aside).
    static void expectRefusedWithTheOlderOutputKept(const PipedRun& run, const std::string& error,
                                                    const fs::path& folder, const std::string& reason = "") {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ERROR: " + error + "\n" + (reason.empty() ? "" : "cardimage: " + reason + "\n"));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::erase(names, "lost+found");
        EXPECT_EQ(names, std::vector<std::string>{"output"});
        EXPECT_TRUE(readWholeFile(folder / "output") == kOlderOutput) << "the older output was changed";
    }

    TempDir inputs;
};

TEST_F(CardimageConversionFaultTest, FullDiskLeavesNoPartAndTheOlderOutputUntouched) {
    for (const Conversion& conversion : kConversions) {
        SCOPED_TRACE(commandText(conversion));
        SmallDisk disk("size=256k");
        const std::string output = disk.file("output");
        writeWholeFile(output, kOlderOutput);
        const std::uint64_t freeBefore = disk.freeBytes();

        const PipedRun run = runPiped(arguments(conversion, inputs.file(conversion.input), output));

        expectRefusedWithTheOlderOutputKept(run, "cannot copy into " + output, disk.path());
        EXPECT_EQ(disk.freeBytes(), freeBefore) << "a part of the output still takes room";
    }
}

// An ext2 file system on a card whose free blocks refuse every write: what
// lands in the page cache is taken, and the failure shows only when the
// output is forced to disk.
class FailingFreeBlocks {
public:
    FailingFreeBlocks() : card_(optionsWithOlderOutput()) {
        if (::mount(card_.devicePath().c_str(), mountPoint_.path().c_str(), "ext2", 0, "") != 0)
            throw std::system_error(errno, std::generic_category(), "mount " + card_.devicePath());
    }
    ~FailingFreeBlocks() { ::umount2(mountPoint_.path().c_str(), MNT_DETACH); }
    FailingFreeBlocks(const FailingFreeBlocks&) = delete;
    FailingFreeBlocks& operator=(const FailingFreeBlocks&) = delete;

    const fs::path& path() const { return mountPoint_.path(); }
    std::string file(const std::string& name) const { return mountPoint_.file(name); }

private:
    static constexpr std::uint64_t kFileSystemBlock = 1024;
    static constexpr std::uint64_t kFileSystemBlocks = 4096;

    static void run(const std::string& command) {
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    }

    // The file system, made in a plain file, with the older output on it
    // already, and its free blocks (all behind what it holds) failing.
    static FaultyFile::Options optionsWithOlderOutput() {
        TempDir work;
        const std::string image = work.file("fs.img");
        const std::string older = work.file("older");
        writeWholeFile(older, kOlderOutput);
        writeWholeFile(image, {});
        fs::resize_file(image, kFileSystemBlock * kFileSystemBlocks);
        run("mkfs.ext2 -q -F -b 1024 -m 0 '" + image + "' >/dev/null 2>&1");
        run("debugfs -w -R 'write " + older + " output' '" + image + "' >/dev/null 2>&1");
        const std::uint64_t firstFree = firstFreeBlock(image, work.file("layout"));
        FaultyFile::Options options;
        options.contents = readWholeFile(image);
        options.failWrites = BlockFault{.firstBlock = firstFree * (kFileSystemBlock / 512),
                                        .blocks = (kFileSystemBlocks - firstFree) * (kFileSystemBlock / 512)};
        return options;
    }

    static std::uint64_t firstFreeBlock(const std::string& image, const std::string& layoutFile) {
        run("dumpe2fs '" + image + "' >'" + layoutFile + "' 2>/dev/null");
        const std::vector<std::uint8_t> bytes = readWholeFile(layoutFile);
        const std::string layout(bytes.begin(), bytes.end());
        std::smatch match;
        if (!std::regex_search(layout, match, std::regex("Free blocks: ([0-9]+)-")))
            throw std::runtime_error("no free blocks in the layout:\n" + layout);
        return std::stoull(match[1]);
    }

    FaultyCard card_;
    TempDir mountPoint_;
};

class CardimageFailedSyncTest : public CardimageConversionFaultTest {
protected:
    std::optional<std::string> unavailableReason() const override { return faultyFilesUnavailable(); }
};

TEST_F(CardimageFailedSyncTest, OutputThatCannotBeForcedToDiskIsNeverPutUnderItsName) {
    for (const Conversion& conversion : kConversions) {
        SCOPED_TRACE(commandText(conversion));
        FailingFreeBlocks disk;
        const std::string output = disk.file("output");
        ASSERT_TRUE(readWholeFile(output) == kOlderOutput);

        const PipedRun run = runPiped(arguments(conversion, inputs.file(conversion.input), output));

        // The file system fails the flush to its disk with EIO.
        expectRefusedWithTheOlderOutputKept(run, "cannot write " + output, disk.path(),
                                            output + ": Input/output error");
    }
}

} // namespace
