// cardimage's cards on a real Windows, with the system's answers played back:
// which letters a command takes, and that the card the question named is the
// card written, for one card and for several, though another card is put
// into the same reader meanwhile.

#include "core/card/windows/WindowsVolumeBackend.h"
#include "terminal/Commands.h"
#include "terminal/ExitStatus.h"
#include "terminal/windows/ConsoleStop.h"
#include "terminal/windows/WindowsTerminalDisks.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"
#include "tests/windows/FileBackedVolume.h"
#include "tests/windows/PlayedBackSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
constexpr std::uint64_t kMiB = 1024 * 1024;

cardtest::PlayedVolume onDisk(std::uint32_t disk) { return {.extents = {{{disk, kMiB, 6 * kMiB}}, 0}}; }

// Three card readers, D:, E: and F:, each with a card of 8 MiB holding one
// partition; C: is the system's fixed disk.
class TerminalCards : public testing::Test {
protected:
    void SetUp() override {
        for (const auto& [letter, disk] : std::map<char, std::uint32_t>{{'D', 3}, {'E', 1}, {'F', 2}}) {
            system->volumes[std::string("\\\\.\\") + letter + ":"] = onDisk(disk);
            const std::string volume = "\\\\?\\Volume{card-" + std::to_string(disk) + "}";
            system->volumes[volume] = onDisk(disk);
            system->listed.push_back(volume);
            system->disks[card::physicalDrivePath(disk)] = {.file = cardFile(disk), .mediaChanges = 1};
            cardtest::writeWholeFile(cardFile(disk), blank);
        }
        system->volumes["\\\\.\\C:"] = onDisk(0);
        system->volumes["\\\\.\\C:"].removable = false;
        cardtest::writeWholeFile(imagePath, cardtest::imageFileOf(blocks));
    }

    std::string cardFile(std::uint32_t disk) const { return dir.file("card-" + std::to_string(disk) + ".bin"); }
    cardtest::PlayedDisk& disk(std::uint32_t number) { return system->disks.at(card::physicalDrivePath(number)); }

    cardterm::WindowsTerminalDisks disks() {
        auto backend = std::make_unique<card::WindowsVolumeBackend>(card::LockRetrySchedule{},
                                                                    [](std::chrono::milliseconds) {}, system);
        return cardterm::WindowsTerminalDisks(std::move(backend), [](char letter) -> std::optional<card::DiskDescription> {
            if (letter < 'D' || letter > 'F') return std::nullopt;
            card::DiskDescription disk;
            disk.name = std::string("Disk of ") + letter;
            disk.sizeBytes = 8 * kMiB;
            return disk;
        });
    }

    int write(cardterm::TerminalDisks& cards, const std::vector<std::string>& drives) {
        cardterm::Invocation invocation;
        invocation.command = cardterm::Command::Write;
        invocation.image = imagePath;
        invocation.drives = drives;
        invocation.drive = drives.front();
        invocation.yes = true;
        return cardterm::runWrite(cards, invocation);
    }

    bool holdsTheImage(std::uint32_t number) const {
        const std::vector<std::uint8_t> card = cardtest::readWholeFile(cardFile(number));
        const std::vector<std::uint8_t> image = cardtest::bytesOfBlocks(blocks);
        return std::equal(image.begin(), image.end(), card.begin());
    }

    // Another card put into the reader of `number` at the write's open: the
    // disk keeps its number, the drive counts one more change.
    void swapCardAtTheWriteOpen(std::uint32_t number) {
        system->onCall = [this, number, opens = 0](const std::string& call) mutable {
            if (call == "open disk " + card::physicalDrivePath(number) && ++opens == 2) disk(number).mediaChanges = 2;
        };
    }

    std::shared_ptr<cardtest::PlayedBackSystem> system = std::make_shared<cardtest::PlayedBackSystem>();
    cardtest::TempDir dir;
    std::vector<std::uint8_t> blank = std::vector<std::uint8_t>(8 * kMiB, 0);
    std::vector<card::Block> blocks = cardtest::patternBlocks(9, 5);
    std::string imagePath = dir.file("card.Kelpt");
};

// A card reader is often D:; the windows keep their list from E, but a
// command takes any letter that leads to a removable disk, however written.
TEST_F(TerminalCards, WriteTakesAnyLetterThatLeadsToARemovableDisk) {
    for (const std::string drive : {"D", "d", "D:", "\\\\.\\D:"}) {
        SCOPED_TRACE(drive);
        SetUp();
        cardterm::WindowsTerminalDisks cards = disks();
        const std::optional<cardterm::HeldDisk> held = cards.holdDisk(drive);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->driveLine, "D: Disk of D, 8.4 MB");
        EXPECT_EQ(write(cards, {drive}), cardterm::kExitSuccess);
        EXPECT_TRUE(holdsTheImage(3));
    }
    SetUp();
    system->calls.clear();
    cardterm::WindowsTerminalDisks cards = disks();
    EXPECT_EQ(write(cards, {"C"}), cardterm::kExitFailed) << "a fixed disk";
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}), Calls{});
}

// The question named one card; another put into the same reader before the
// open keeps the disk's number but is not written, nor any volume of it taken.
TEST_F(TerminalCards, AnotherCardInTheSameReaderIsNotWritten) {
    swapCardAtTheWriteOpen(1);
    cardterm::WindowsTerminalDisks cards = disks();
    EXPECT_EQ(write(cards, {"E"}), cardterm::kExitFailed);
    EXPECT_EQ(cardtest::readWholeFile(cardFile(1)), blank);
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}), Calls{});
}

TEST_F(TerminalCards, OfSeveralCardsTheOneSwappedIsNotWritten) {
    swapCardAtTheWriteOpen(2);
    cardterm::WindowsTerminalDisks cards = disks();
    EXPECT_EQ(write(cards, {"E", "F"}), cardterm::kExitFailed);
    EXPECT_EQ(cardtest::readWholeFile(cardFile(2)), blank);
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock \\\\?\\Volume{card-2}", "dismount \\\\?\\Volume{card-2}"}),
              Calls{});
}

// The card's size is known before the question, as on Linux: an image larger
// than the disk is refused before the card is opened for writing at all.
TEST_F(TerminalCards, AnImageLargerThanTheDiskIsRefusedBeforeTheOpen) {
    cardtest::writeWholeFile(imagePath, cardtest::imageFileOf(cardtest::patternBlocks(8 * kMiB / card::kBlockSize + 1)));
    cardterm::WindowsTerminalDisks cards = disks();
    EXPECT_EQ(write(cards, {"E"}), cardterm::kExitFailed);
    EXPECT_EQ(cardtest::callsOf(system->calls, {"open disk"}), Calls{"open disk \\\\.\\PhysicalDrive1"})
        << "only the hold's open, which reads nothing";
    EXPECT_EQ(cardtest::readWholeFile(cardFile(1)), blank);
}

// Ctrl+C (as Ctrl+Break, or the console closed; Wine sends no Ctrl+Break)
// during a write stops it between pieces, and the write ends as a failed
// write ends: the card's start blank, the system told of the card's layout,
// and only then its volumes released, so that Windows mounts no old
// partition over a half-written card; the run then says so and ends with
// Ctrl+C's status. So for a stop in the probe before the image's blocks, and
// for every card of several.
struct ConsoleStopRow {
    const char* name;
    std::vector<std::string> drives;
    bool noProbe;
    int atWrite; // the write request, from 1, during which Ctrl+C comes
};
void PrintTo(const ConsoleStopRow& row, std::ostream* out) { *out << row.name; }

class TerminalCardsStopped : public TerminalCards, public testing::WithParamInterface<ConsoleStopRow> {};

TEST_P(TerminalCardsStopped, CtrlCEndsTheWriteAsAFailedWriteEnds) {
    const ConsoleStopRow& row = GetParam();
    // A console of the test's own, so that the event reaches this process alone.
    ::FreeConsole();
    if (!::AllocConsole()) GTEST_SKIP() << "this system gives the test no console of its own";
    blocks = cardtest::patternBlocks(6 * kMiB / card::kBlockSize, 3);
    cardtest::writeWholeFile(imagePath, cardtest::imageFileOf(blocks));
    bool stopSeen = false;
    int writes = 0;
    system->onRequest = [&](const std::string& request) {
        // Each card's start made blank first; then the probe's stamps, or
        // the image's pieces from its second MiB on.
        if (!request.starts_with("write ") || ++writes != row.atWrite) return;
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        const HANDLE stop = ::OpenEventW(SYNCHRONIZE, FALSE, cardterm::consoleStopEventName(::GetCurrentProcessId()).c_str());
        ASSERT_NE(stop, nullptr);
        stopSeen = ::WaitForSingleObject(stop, 10'000) == WAIT_OBJECT_0;
        ::CloseHandle(stop);
    };
    cardterm::WindowsTerminalDisks cards = disks();
    cardterm::Invocation invocation;
    invocation.command = cardterm::Command::Write;
    invocation.image = imagePath;
    invocation.drives = row.drives;
    invocation.drive = row.drives.front();
    invocation.yes = true;
    invocation.noProbe = row.noProbe;
    EXPECT_EQ(cardterm::runWrite(cards, invocation), 130) << "Ctrl+C's exit status, as on Linux";
    ::FreeConsole();
    EXPECT_TRUE(stopSeen);

    const std::vector<std::uint8_t> image = cardtest::bytesOfBlocks(blocks);
    for (const std::string& drive : row.drives) {
        const std::uint32_t number = drive == "E" ? 1 : 2;
        SCOPED_TRACE(drive);
        const std::vector<std::uint8_t> card = cardtest::readWholeFile(cardFile(number));
        EXPECT_TRUE(std::all_of(card.begin(), card.begin() + kMiB, [](std::uint8_t byte) { return byte == 0; }))
            << "the card's start blank";
        EXPECT_FALSE(std::equal(image.begin() + 5 * kMiB, image.end(), card.begin() + 5 * kMiB)) << "stopped before its end";
        // Stopped in the probe, before the image's first block: every block
        // it stamped put back, so the card is as it was (blank here).
        if (!row.noProbe) {
            EXPECT_TRUE(card == blank) << "the probe's stamps left on the card";
        }
        const std::string update = "update disk " + card::physicalDrivePath(number);
        const std::string unlock = "unlock \\\\?\\Volume{card-" + std::to_string(number) + "}";
        Calls ends;
        std::copy_if(system->calls.begin(), system->calls.end(), std::back_inserter(ends),
                     [&](const std::string& call) { return call == update || call == unlock; });
        EXPECT_EQ(ends, (Calls{update, unlock})) << "the layout told before the card's volume is released, once";
    }
    EXPECT_EQ(cardtest::callsOf(system->calls, {"unlock"}).size(), row.drives.size());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, TerminalCardsStopped,
    testing::Values(ConsoleStopRow{"InTheImagesPieces", {"E"}, true, 3},
                    ConsoleStopRow{"InTheProbe", {"E"}, false, 3},
                    ConsoleStopRow{"OfTwoCards", {"E", "F"}, true, 4},
                    ConsoleStopRow{"OfTwoCardsInTheProbe", {"E", "F"}, false, 4}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
