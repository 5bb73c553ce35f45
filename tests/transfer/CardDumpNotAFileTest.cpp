// What the dump finds under the image's name or the temporary name when it is
// not a regular file: a symbolic link (to a file of someone else's, or to
// nowhere), a FIFO, a socket. The dump writes through none of them and
// truncates, renames or deletes none of them.
#include "tests/support/NotRegularFiles.h"
#include "tests/support/TempDir.h"
#include "tests/transfer/FakeCardDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;
using Messages = std::vector<ShownMessage>;

enum class Planted { LinkToFile, LinkToNowhere, HeldFifo, Socket };

struct Row {
    const char* name;
    Planted planted;
    mode_t type;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::vector<std::uint8_t> kPrecious{1, 2, 3};

// The planted thing and the other folder its links lead into; the FIFO's or
// socket's descriptor stays open while the dump runs.
class PlantedAt {
public:
    PlantedAt(Planted planted, const std::string& path) {
        writeWholeFile(elsewhere.file("precious"), kPrecious);
        switch (planted) {
        case Planted::LinkToFile: fs::create_symlink(elsewhere.file("precious"), path); break;
        case Planted::LinkToNowhere: fs::create_symlink(elsewhere.file("missing"), path); break;
        case Planted::HeldFifo: held = plantFifo(path, true); break;
        case Planted::Socket: held = plantSocket(path); break;
        }
    }

    // Nothing reached what the link leads to, nor the FIFO's reader.
    void expectUntouched(Planted planted) const {
        EXPECT_EQ(readWholeFile(elsewhere.file("precious")), kPrecious);
        EXPECT_FALSE(fs::exists(elsewhere.file("missing"))) << "the link's target was created";
        if (planted == Planted::HeldFifo) {
            EXPECT_EQ(bytesWaitingIn(held), 0u) << "the dump wrote into the FIFO";
        }
    }

    TempDir elsewhere;
    OwnedFd held;
};

const auto kRows = ::testing::Values(Row{"LinkToAFile", Planted::LinkToFile, S_IFLNK},
                                     Row{"LinkToNowhere", Planted::LinkToNowhere, S_IFLNK},
                                     Row{"Fifo", Planted::HeldFifo, S_IFIFO}, Row{"Socket", Planted::Socket, S_IFSOCK});
const auto kRowName = [](const auto& info) { return std::string(info.param.name); };

class CardDumpImageNameTest : public ::testing::TestWithParam<Row> {};

TEST_P(CardDumpImageNameTest, DoesNotOpenAndStaysAsItWas) {
    const Row& row = GetParam();
    TempDir dir;
    const std::string image = dir.file("card.Kelpt");
    const PlantedAt planted(row.planted, image);
    FakeCardDump dump(5);

    dump.run(image);

    EXPECT_EQ(dump.window.messages, (Messages{{"image file does not open", "ERROR"}}));
    EXPECT_EQ(dump.window.volumeClosesAtMessage, std::vector<int>{0});
    EXPECT_TRUE(dump.window.statusHistory.empty());
    EXPECT_EQ(fileTypeAt(image), row.type);
    EXPECT_EQ(fileTypeAt(dir.file("card.Kelpt_t")), 0u) << "something was renamed";
    planted.expectUntouched(row.planted);
}

INSTANTIATE_TEST_SUITE_P(Planted, CardDumpImageNameTest, kRows, kRowName);

// A FIFO or socket under the temporary name stays and blocks the rename, as a
// file that cannot be deleted does (a link there is deleted as a link: see
// CardDumpTest).
class CardDumpTemporaryNameTest : public ::testing::TestWithParam<Row> {};

TEST_P(CardDumpTemporaryNameTest, IsNotDeletedAndTheRawDumpStays) {
    const Row& row = GetParam();
    TempDir dir;
    const std::string temporary = dir.file("card.Kelpt_t");
    const PlantedAt planted(row.planted, temporary);
    FakeCardDump dump(5);

    dump.run(dir.file("card.Kelpt"));

    EXPECT_EQ(dump.window.messages, (Messages{{"rename failed", "ERROR"}}));
    EXPECT_EQ(readWholeFile(dir.file("card.Kelpt")), dump.rawBytes());
    EXPECT_EQ(fileTypeAt(temporary), row.type);
    EXPECT_EQ(dump.window.statusText, "5 blocks read");
    planted.expectUntouched(row.planted);
}

INSTANTIATE_TEST_SUITE_P(Planted, CardDumpTemporaryNameTest,
                         ::testing::Values(Row{"Fifo", Planted::HeldFifo, S_IFIFO},
                                           Row{"Socket", Planted::Socket, S_IFSOCK}),
                         kRowName);

} // namespace
