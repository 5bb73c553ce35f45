// Quillon given an image name under which no regular file stands: a FIFO
// (with no one writing, or with an image waiting in it), a socket, a device
// node, a folder. Each is refused before the header is read, with the card
// untouched and the process not waiting on the other end; an image reached
// through a symbolic link still writes.
#include "core/transfer/CardWrite.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/NotRegularFiles.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;

enum class Planted { FifoWithoutWriter, FifoHoldingAnImage, Socket, NullDevice, Folder };

struct Row {
    const char* name;
    Planted planted;
    mode_t type;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<std::uint8_t> imageOfBlocks(std::size_t count) { return imageFileOf(patternBlocks(count)); }

class CardWriteNotAFileTest : public ::testing::TestWithParam<Row> {
protected:
    TempDir dir;
    FakeVolumeBackend backend;
    RecordingWriteWindow window;
};

TEST_P(CardWriteNotAFileTest, DoesNotOpenAndTheCardStaysUntouched) {
    const Row& row = GetParam();
    const std::vector<std::uint8_t> image = imageOfBlocks(3);
    std::string path = dir.file("card.Kelpt");
    OwnedFd held;
    switch (row.planted) {
    case Planted::FifoWithoutWriter: plantFifo(path, false); break;
    case Planted::FifoHoldingAnImage:
        held = plantFifo(path, true);
        ASSERT_EQ(::write(held.get(), image.data(), image.size()), static_cast<ssize_t>(image.size()));
        break;
    case Planted::Socket: held = plantSocket(path); break;
    case Planted::NullDevice: path = "/dev/null"; break;
    case Planted::Folder: fs::create_directory(path); break;
    }
    window.confirmedPath = path;

    card::runCardWrite(window.form, backend);

    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"image file does not open", "ERROR"}}));
    EXPECT_TRUE(backend.record.written.empty());
    EXPECT_EQ(backend.record.closes, backend.record.opens);
    EXPECT_EQ(window.statusText, "");
    EXPECT_FALSE(window.progressEverShown);
    EXPECT_EQ(fileTypeAt(path), row.type);
    if (row.planted == Planted::FifoHoldingAnImage) {
        EXPECT_EQ(bytesWaitingIn(held), image.size()) << "the image was read out of the FIFO";
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, CardWriteNotAFileTest,
                         ::testing::Values(Row{"FifoWithoutWriter", Planted::FifoWithoutWriter, S_IFIFO},
                                           Row{"FifoHoldingAnImage", Planted::FifoHoldingAnImage, S_IFIFO},
                                           Row{"Socket", Planted::Socket, S_IFSOCK},
                                           Row{"NullDevice", Planted::NullDevice, S_IFCHR},
                                           Row{"Folder", Planted::Folder, S_IFDIR}),
                         [](const auto& info) { return std::string(info.param.name); });

// The image to write is the user's own choice: a link to it is followed.
TEST(CardWriteThroughALink, WritesTheImageTheLinkLeadsTo) {
    TempDir dir;
    writeWholeFile(dir.file("real.Kelpt"), imageOfBlocks(3));
    fs::create_symlink(dir.file("real.Kelpt"), dir.file("link.Kelpt"));
    FakeVolumeBackend backend;
    RecordingWriteWindow window;
    window.confirmedPath = dir.file("link.Kelpt");

    card::runCardWrite(window.form, backend);

    EXPECT_EQ(window.messages, (std::vector<ShownMessage>{{"done", "Quillon"}}));
    EXPECT_EQ(backend.record.written, patternBlocks(3));
}

} // namespace
