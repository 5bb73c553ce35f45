// The card dump over a fake volume into real files: every end of the
// procedure, what it reports, and what it leaves on disk.
#include "tests/support/TempDir.h"
#include "tests/transfer/FakeCardDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;

using Messages = std::vector<ShownMessage>;

// Collects the names of the folder's own entries, without descending. The order of a directory
// iterator is unspecified, so the list is only compared where the folder holds one entry or none.
std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// Gives the texts a dump shows while it counts, from "1 blocks read" up to `last`; for last 3 that
// is "1 blocks read", "2 blocks read", "3 blocks read". For last 0 the list is empty, which
// matches a read that fails at block 0.
std::vector<std::string> blockCountTexts(int last) {
    std::vector<std::string> texts;
    for (int i = 1; i <= last; ++i) texts.push_back(std::to_string(i) + " blocks read");
    return texts;
}

TEST(CardDump, WritesHeaderPlusEveryBlockAndSaysDone) {
    TempDir dir;
    FakeCardDump dump(37);
    // Slower than the screen's frames: every count is drawn.
    dump.backend.script.blockTime = std::chrono::milliseconds(20);

    dump.run(dir.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"done", "image"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{1}) << "the volume is closed after pass one";
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.imageBytes());
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"card.Kelpt"});
    // A finished dump shows every count in turn and then clears the status text, hence the
    // trailing empty text.
    std::vector<std::string> status = blockCountTexts(37);
    status.push_back("");
    EXPECT_EQ(dump.window.statusHistory, status);
    EXPECT_EQ(dump.window.repaints, 37);
    EXPECT_EQ(dump.backend.record.opens, 1);
    EXPECT_EQ(dump.backend.record.lastMode, card::AccessMode::Read);
    EXPECT_EQ(dump.window.dialogsShown, 1);
}

// With no blocks, the file is the header alone: eight bytes. The status only sees the clearing
// text, since no block is ever counted.
TEST(CardDump, VolumeWithoutBlocksGivesTheEightByteImage) {
    TempDir dir;
    FakeCardDump dump(0);

    dump.run(dir.file("empty.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"done", "image"}}));
    EXPECT_EQ(readWholeFile(dir.file("empty.Kelpt")),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00, 0x2E, 0xFB, 0xFF, 0xFF}));
    EXPECT_FALSE(fs::exists(dir.file("empty.Kelpt_t")));
    EXPECT_EQ(dump.window.statusHistory, std::vector<std::string>{""});
}

// The earlier image is far longer than the new one, so matching the new image byte for byte shows
// the old file was replaced, not written over in place. The stale temporary file is gone too,
// leaving one entry.
TEST(CardDump, ReplacesAnEarlierImageAndAnEarlierTemporaryFile) {
    TempDir dir;
    writeWholeFile(dir.file("card.Kelpt"), std::vector<std::uint8_t>(100000, 0xEE));
    writeWholeFile(dir.file("card.Kelpt_t"), std::vector<std::uint8_t>(3000, 0xDD));
    FakeCardDump dump(5);

    dump.run(dir.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"done", "image"}}));
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.imageBytes());
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"card.Kelpt"});
}

// The image a dump replaces is gone from the moment the dump opens its name:
// a .sha256 beside it that names it would name bytes no longer there, and
// refuse whatever the dump leaves, however it ends (a card read error here).
// One that names other files only is no checksum of this image, and stays.
TEST(CardDump, ChecksumFileOfTheReplacedImageGoesAsTheDumpBegins) {
    // Lines in the usual sha256sum form: a 64-digit digest, two spaces and a file name. The first
    // names the image; the second names two other files only.
    const std::string namingIt = std::string(64, 'a') + "  card.Kelpt\n";
    const std::string namingOthers = std::string(64, 'b') + "  one.Kelpt\n" + std::string(64, 'c') + "  two.Kelpt\n";
    struct Row {
        const char* name;
        std::string checksumFile;
        std::optional<std::size_t> failReadAt;
        bool stays;
    };
    const std::vector<Row> rows{
        {"names it, dump done", namingIt, std::nullopt, false},
        {"names it, dump failed", namingIt, 3, false},
        {"its digest alone, dump done", std::string(64, 'a') + "\n", std::nullopt, false},
        {"names other files only", namingOthers, std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeWholeFile(dir.file("card.Kelpt"), std::vector<std::uint8_t>(5000, 0xEE));
        const std::vector<std::uint8_t> checksum(row.checksumFile.begin(), row.checksumFile.end());
        writeWholeFile(dir.file("card.Kelpt.sha256"), checksum);
        FakeCardDump dump(5);
        // Only the failing row makes the fake volume fail with EIO at block 3, so that the
        // checksum file must go even when the dump ends in an error.
        if (row.failReadAt) {
            dump.backend.script.failReadAt = *row.failReadAt;
            dump.backend.script.readError = EIO;
        }

        dump.run(dir.file("card.Kelpt"));

        // Each row ends with exactly one message, done or failed. Only the checksum file's fate is
        // compared against the row.
        EXPECT_EQ(dump.window.messages.size(), 1u);
        EXPECT_EQ(fs::exists(dir.file("card.Kelpt.sha256")), row.stays);
        if (row.stays) {
            EXPECT_EQ(readWholeFile(dir.file("card.Kelpt.sha256")), checksum);
        }
    }
}

#ifndef _WIN32
// A link under the temporary name, even one leading nowhere, is deleted
// like a file; what it leads to is left alone. (Windows makes symbolic links
// only with a privilege users lack, and Wine makes none.)
TEST(CardDump, LinkUnderTheTemporaryNameIsDeletedNotFollowed) {
    TempDir dir;
    TempDir elsewhere;
    writeWholeFile(elsewhere.file("precious"), {1, 2, 3});
    // Runs once with a link to an existing file and once with a link to nothing. Planting the
    // second link under the same name only works because the first run deleted the first link;
    // create_symlink fails on a name that is taken.
    for (const std::string& target : {elsewhere.file("precious"), elsewhere.file("missing")}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, dir.path() / "card.Kelpt_t");
        FakeCardDump dump(5);

        dump.run(dir.file("card.Kelpt"));

        EXPECT_EQ(dump.window.messages, (Messages{{"done", "image"}}));
        EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.imageBytes());
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"card.Kelpt"});
        EXPECT_EQ(readWholeFile(elsewhere.file("precious")), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}
#endif

// A window that notes what the dump tells it, and whether each call came on
// the thread that runs the dump: the image is copied on a thread of its own,
// and no window may be called from there.
class ThreadNotingDumpWindow : public card::DumpWindow {
public:
    // The save dialog always answers yes, and the confirmed path is the one given here. Every
    // answer and every call passes through noted.
    explicit ThreadNotingDumpWindow(std::string imagePath) : imagePath_(std::move(imagePath)) {}

    std::string driveText() override { return noted("E"); }
    bool showSaveDialog() override { return noted(true); }
    std::string confirmedImagePath() override { return noted(imagePath_); }
    void showProgress(const card::TransferProgress& progress) override { progressHeard.push_back(noted(progress)); }
    void showWarning(const card::TransferReport&) override { noted(0); }
    void showOutcome(const card::TransferReport& outcome) override { outcomeHeard = noted(outcome); }
    void hiddenFileComing(const std::string&) override { noted(0); }

    std::vector<card::TransferProgress> progressHeard;
    std::optional<card::TransferReport> outcomeHeard;
    int callsFromAnotherThread = 0;

private:
    // Returns its value unchanged, after counting the call if it came from any thread but the one
    // recorded at construction.
    template <typename T> T noted(T value) {
        if (std::this_thread::get_id() != dumpThread_) ++callsFromAnotherThread;
        return value;
    }

    std::string imagePath_;
    // Taken when the window is built, so the window must be built on the thread that then runs the
    // dump, as the test below does.
    std::thread::id dumpThread_ = std::this_thread::get_id();
};

// The card's count block by block, then the copy that was left when the card
// ended, told from nothing to all of it: everything on the dump's thread.
TEST(CardDump, WindowHearsTheCountAndTheCopyLeftOnTheDumpsThreadOnly) {
    TempDir dir;
    FakeVolumeBackend backend;
    backend.script.blocks = patternBlocks(5000);
    ThreadNotingDumpWindow window(dir.file("card.Kelpt"));

    card::runCardDump(window, backend);

    ASSERT_TRUE(window.outcomeHeard && window.outcomeHeard->isDone());
    EXPECT_EQ(window.callsFromAnotherThread, 0);
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), imageFileOf(backend.script.blocks));
    const auto& heard = window.progressHeard;
    // The first progress of the copying phase marks where the card's count ends. The 5000 entries
    // before it must be the counts 1 through 5000, one per block.
    const auto copyStart = std::find_if(heard.begin(), heard.end(), [](const card::TransferProgress& progress) {
        return progress.phase == card::TransferPhase::Copying;
    });
    ASSERT_EQ(copyStart - heard.begin(), 5000) << "the card's count is not told block by block";
    for (std::int64_t b = 0; b < 5000; ++b) EXPECT_EQ(heard[static_cast<std::size_t>(b)].blocksDone, b + 1);
    ASSERT_EQ(copyStart->event, card::ProgressEvent::PhaseStarted);
    ASSERT_TRUE(copyStart->blocksInAll);
    // The copy runs behind the card, so when the card ends, anywhere from none to all 5000 blocks
    // may still be left to copy. Every later report must keep that total, and its done count must
    // rise strictly until it reaches the total. If nothing is left, the loop is empty and lastDone
    // stays 0, which equals left.
    const std::int64_t left = *copyStart->blocksInAll;
    EXPECT_TRUE(left >= 0 && left <= 5000) << left;
    std::int64_t lastDone = 0;
    for (auto told = copyStart + 1; told != heard.end(); ++told) {
        EXPECT_EQ(*told, card::TransferProgress::blocks(card::TransferPhase::Copying, told->blocksDone, left));
        EXPECT_GT(told->blocksDone, lastDone);
        lastDone = told->blocksDone;
    }
    EXPECT_EQ(lastDone, left) << "the copy left is not told to its end";
}

// One way the card fails to open, with the report it must give. The first three fields go into the
// fake backend's script.
struct OpenFailure {
    const char* name;
    std::optional<std::string> openingDrive;
    std::optional<bool> removable;
    ShownMessage report;
    // In the CardTooLargeForAHeader row, 2^31 blocks is one more than a header can count.
    std::optional<std::uint64_t> cardBlocks = std::nullopt; // the card's size; nothing: unknown
    friend std::ostream& operator<<(std::ostream& out, const OpenFailure& f) { return out << f.name; }
};

class CardDumpOpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(CardDumpOpenFailureTest, IsReportedBeforeAnyDialogAndTouchesNothing) {
    const OpenFailure& failure = GetParam();
    TempDir dir;
    FakeCardDump dump(5);
    dump.backend.script.drive = failure.openingDrive;
    dump.backend.script.removable = failure.removable;
    dump.backend.script.sizeBlocks = failure.cardBlocks;
    // The window names drive G. In the NoSuchDrive row, the backend's drive is E instead, and the
    // report is the drive open error.
    dump.window.drive = "G";

    dump.run(dir.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, Messages{failure.report});
    EXPECT_EQ(dump.window.dialogsShown, 0);
    // Whatever was opened is closed again; this also holds when the volume never opened (0 and 0).
    EXPECT_EQ(dump.backend.record.closes, dump.backend.record.opens);
    EXPECT_TRUE(entriesOf(dir.path()).empty());
    EXPECT_TRUE(dump.window.statusHistory.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CardDumpOpenFailureTest,
    ::testing::Values(OpenFailure{"NoSuchDrive", "E", true, {"MMC drive open error", "ERROR"}},
                      OpenFailure{"GeometryFails", "G", std::nullopt, {"IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR"}},
                      OpenFailure{"FixedDisk", "G", false,
                                  {"your system does not recognize a removable media at >G", "ERROR"}},
                      // A header counts 2^31 - 1 blocks at most: a larger card is
                      // refused before a terabyte is read, not after.
                      OpenFailure{"CardTooLargeForAHeader", "G", true,
                                  {"MMC card too large for an image file", "ERROR"}, std::uint64_t{1} << 31}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the size the card reports is the header's largest count, 2^31 - 1. The fake delivers just 3
// blocks, so the dump is quick, and the image must match those 3 blocks.
TEST(CardDump, CardOfTheLargestCountAHeaderHoldsIsDumped) {
    TempDir dir;
    FakeCardDump dump(3);
    dump.backend.script.sizeBlocks = (std::uint64_t{1} << 31) - 1; // what the card says of itself

    dump.run(dir.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"done", "image"}}));
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.imageBytes());
}

// An answer of nothing from the dialog stands for a cancelled dialog. The volume must be closed
// before the one report is shown (close at message 0), and the folder stays empty.
TEST(CardDump, CancelledDialogCreatesNothing) {
    TempDir dir;
    FakeCardDump dump(5);
    dump.window.dialogAnswer = std::nullopt;

    card::runCardDump(dump.window.form, dump.backend);

    EXPECT_EQ(dump.window.messages, (Messages{{"no image file selected", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{0});
    EXPECT_EQ(dump.backend.record.closes, 1);
    EXPECT_TRUE(entriesOf(dir.path()).empty());
    EXPECT_TRUE(dump.window.statusHistory.empty());
}

// One path lies in a folder that does not exist; the other names an existing folder. Both must
// fail to open. Afterwards the folder still holds only the folder that was there, with its
// contents unchanged.
TEST(CardDump, ImageThatDoesNotOpenLeavesEverythingAsItWas) {
    TempDir dir;
    fs::create_directory(dir.path() / "taken.Kelpt");
    writeWholeFile(dir.path() / "taken.Kelpt" / "inside", {1, 2, 3});

    for (const std::string& imagePath : {dir.file("missing/card.Kelpt"), dir.file("taken.Kelpt")}) {
        SCOPED_TRACE(imagePath);
        FakeCardDump dump(5);

        dump.run(imagePath);

        EXPECT_EQ(dump.window.messages, (Messages{{"image file does not open", "ERROR"}}));
        EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{0});
        EXPECT_EQ(dump.backend.record.closes, 1);
        EXPECT_TRUE(dump.window.statusHistory.empty());
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"taken.Kelpt"});
    EXPECT_EQ(readWholeFile(dir.path() / "taken.Kelpt" / "inside"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// A folder under the temporary name makes the rename fail. The raw dump, with no header, stays
// under the image's name, and the folder's contents stay as they were.
TEST(CardDump, FolderUnderTheTemporaryNameKeepsTheRawDump) {
    TempDir dir;
    fs::create_directory(dir.path() / "card.Kelpt_t");
    writeWholeFile(dir.path() / "card.Kelpt_t" / "inside", {1, 2, 3});
    FakeCardDump dump(5);

    dump.run(dir.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"rename failed", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{1});
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.rawBytes());
    EXPECT_EQ(readWholeFile(dir.path() / "card.Kelpt_t" / "inside"), (std::vector<std::uint8_t>{1, 2, 3}));
    // The count is not cleared, because only a finished dump clears it: "5 blocks read" stays.
    EXPECT_EQ(dump.window.statusText, "5 blocks read");
}

// A block at which the fake volume fails, the error value it fails with, and the exact report text
// the dump must show.
struct ReadFailure {
    std::size_t block;
    long error;
    const char* report;
    friend std::ostream& operator<<(std::ostream& out, const ReadFailure& f) {
        return out << "block " << f.block << ", error " << f.error;
    }
};

class CardDumpReadErrorTest : public ::testing::TestWithParam<ReadFailure> {};

// A read error is no end of the card: the dump is not finished, and what was
// read so far stays in the chosen file without a header.
TEST_P(CardDumpReadErrorTest, KeepsTheBlocksReadSoFarAndClaimsNothing) {
    const ReadFailure& failure = GetParam();
    TempDir dir;
    FakeCardDump dump(40);
    // Failing at block b leaves the raw bytes of blocks 0 through b-1, with no header, and the
    // counts 1 through b. For block 0 that means an empty file and no counts at all.
    dump.backend.script.failReadAt = failure.block;
    dump.backend.script.readError = failure.error;

    dump.run(dir.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{failure.report, "MMC ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{0});
    EXPECT_EQ(dump.backend.record.closes, 1);
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.rawBytes(failure.block));
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"card.Kelpt"});
    EXPECT_EQ(dump.window.statusHistory, blockCountTexts(static_cast<int>(failure.block)));
}

INSTANTIATE_TEST_SUITE_P(Blocks, CardDumpReadErrorTest,
                         ::testing::Values(ReadFailure{0, EIO, "error 5 reading MMC card at block 0"},
                                           // 123: ENOMEDIUM on Linux, the card pulled out
                                           ReadFailure{3, 123, "error 123 reading MMC card at block 3"},
                                           ReadFailure{39, EIO, "error 5 reading MMC card at block 39"}),
                         [](const auto& info) {
                             // Builds a test name from the row, such as "Block3Error123".
                             return "Block" + std::to_string(info.param.block) + "Error" +
                                    std::to_string(info.param.error);
                         });

} // namespace
