// The card behind a drive letter on a real Windows, with the system's answers
// played back: which disk the letter's volume lies on, every volume of that
// disk taken before a write and held until the write has been read back, and
// the order of it all as the card sees it.

#include "CardDump.h"
#include "CardLocation.h"
#include "CardVolume.h"
#include "DiskVolumes.h"
#include "FakeVolume.h"
#include "FileBackedVolume.h"
#include "PlayedBackSystem.h"
#include "RecordingWindows.h"
#include "TempDir.h"
#include "WindowsVolumeBackend.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using card::AccessMode;
using card::DiskExtent;
using card::kBlockSize;
using cardtest::PlayedVolume;
using std::chrono::milliseconds;
using Calls = std::vector<std::string>;

constexpr std::uint64_t kMiB = 1024 * 1024;

PlayedVolume onDisks(std::vector<DiskExtent> extents) { return {{std::move(extents), 0}, {}, 0, true}; }
PlayedVolume unanswered(unsigned long error) { return {{{}, error}, {}, 0, true}; }

struct LocationCase {
    const char* name;
    std::map<std::string, PlayedVolume> volumes;
    std::string letter;
    std::optional<std::string> card; // the device opened for the card, or none
};

// What Windows answers for the cards users have, and for what is no card.
TEST(CardLocation, TheLetterChoosesTheWholeDiskItsVolumeLiesOn) {
    const std::vector<LocationCase> cases{
        {"one partition at 4 MiB", {{"\\\\.\\E:", onDisks({{1, 4 * kMiB, 60 * kMiB}})}}, "E", "\\\\.\\PhysicalDrive1"},
        {"no partition table", {{"\\\\.\\E:", onDisks({{1, 0, 64 * kMiB}})}}, "E", "\\\\.\\PhysicalDrive1"},
        {"two partitions, the first letter",
         {{"\\\\.\\E:", onDisks({{7, kMiB, 8 * kMiB}})}, {"\\\\.\\F:", onDisks({{7, 9 * kMiB, 8 * kMiB}})}},
         "E",
         "\\\\.\\PhysicalDrive7"},
        {"two partitions, the second letter",
         {{"\\\\.\\E:", onDisks({{7, kMiB, 8 * kMiB}})}, {"\\\\.\\F:", onDisks({{7, 9 * kMiB, 8 * kMiB}})}},
         "F",
         "\\\\.\\PhysicalDrive7"},
        {"a volume over two disks", {{"\\\\.\\E:", onDisks({{1, 0, kMiB}, {2, 0, kMiB}})}}, "E", std::nullopt},
        {"more extents than the answer holds", {{"\\\\.\\E:", unanswered(ERROR_MORE_DATA)}}, "E", std::nullopt},
        // Wine's answer, and a reader's driver that shows no disk: the
        // volume itself stays the card.
        {"no disk named", {{"\\\\.\\E:", unanswered(ERROR_NOT_SUPPORTED)}}, "E", "\\\\.\\E:"},
        {"no drive", {}, "E", std::nullopt},
    };
    for (const LocationCase& c : cases) {
        cardtest::PlayedBackSystem system;
        system.volumes = c.volumes;
        const std::optional<card::CardLocation> card = card::locateCard(system, card::devicePathFor(c.letter));
        ASSERT_EQ(card.has_value(), c.card.has_value()) << c.name;
        if (card) {
            EXPECT_EQ(card->devicePath, *c.card) << c.name;
        }
        // Asked with no rights to the volume's data, and closed again.
        if (!c.volumes.empty()) {
            const std::string path = card::devicePathFor(c.letter);
            const Calls expected{"open " + path + " query", "extents " + path, "done " + path};
            EXPECT_EQ(system.calls, expected) << c.name;
        }
    }
}

// A card's disk with its two volumes (one without a letter), beside the
// system's disk, a volume that does not say where it lies, and a reader
// slot without a card.
class CardDisk : public testing::Test {
protected:
    void SetUp() override {
        system->volumes = {
            {"\\\\.\\E:", onDisks({{1, 4 * kMiB, 2 * kMiB}})},
            {"\\\\?\\Volume{card-1}", onDisks({{1, 4 * kMiB, 2 * kMiB}})},
            {"\\\\?\\Volume{system}", onDisks({{0, kMiB, 100 * kMiB}})},
            {"\\\\?\\Volume{card-2}", onDisks({{1, 6 * kMiB, 2 * kMiB}})},
            {"\\\\?\\Volume{network}", unanswered(ERROR_INVALID_FUNCTION)},
        };
        system->listed = {"\\\\?\\Volume{card-1}", "\\\\?\\Volume{system}", "\\\\?\\Volume{card-2}",
                          "\\\\?\\Volume{network}", "\\\\?\\Volume{empty-slot}"};
        system->disks = {{"\\\\.\\PhysicalDrive1", cardPath}};
        cardtest::writeWholeFile(cardPath, before);
    }

    PlayedVolume& volume(const std::string& name) { return system->volumes.at("\\\\?\\Volume{" + name + "}"); }

    card::WindowsVolumeBackend backend() {
        return card::WindowsVolumeBackend({}, [this](milliseconds pause) { pauses.push_back(pause); }, system);
    }

    std::optional<card::HeldVolumes> take() {
        return card::takeDiskVolumes(*system, 1, {}, [this](milliseconds pause) { pauses.push_back(pause); });
    }

    Calls locksAndReleases() const { return cardtest::callsOf(system->calls, {"lock", "dismount", "unlock", "close"}); }

    std::shared_ptr<cardtest::PlayedBackSystem> system = std::make_shared<cardtest::PlayedBackSystem>();
    cardtest::TempDir dir;
    std::string cardPath = dir.file("card.bin");
    std::vector<std::uint8_t> before = std::vector<std::uint8_t>(8 * kMiB, 0x5a);
    std::vector<milliseconds> pauses;
};

TEST_F(CardDisk, EveryVolumeOfTheCardIsLockedAndDismountedThenReleasedInReverse) {
    {
        std::optional<card::HeldVolumes> held = take();
        ASSERT_TRUE(held);
        EXPECT_EQ(held->size(), 2u);
        const Calls taken{"open \\\\?\\Volume{card-1} lock", "lock \\\\?\\Volume{card-1}",
                          "dismount \\\\?\\Volume{card-1}", "open \\\\?\\Volume{card-2} lock",
                          "lock \\\\?\\Volume{card-2}", "dismount \\\\?\\Volume{card-2}"};
        EXPECT_EQ(cardtest::callsOf(system->calls, {"open", "lock", "dismount"}),
                  (Calls{"open \\\\?\\Volume{card-1} query", taken[0], taken[1], taken[2],
                         "open \\\\?\\Volume{system} query", "open \\\\?\\Volume{card-2} query", taken[3], taken[4],
                         taken[5], "open \\\\?\\Volume{network} query", "open \\\\?\\Volume{empty-slot} query"}));
        system->calls.clear();
    }
    const Calls released{"unlock \\\\?\\Volume{card-2}", "close \\\\?\\Volume{card-2}",
                         "unlock \\\\?\\Volume{card-1}", "close \\\\?\\Volume{card-1}"};
    EXPECT_EQ(system->calls, released);
    EXPECT_TRUE(pauses.empty());
}

struct RefusalCase {
    const char* name;
    std::function<void(PlayedVolume& first, PlayedVolume& second)> play;
    Calls locksAndReleases; // from the first lock on
};

// A volume that cannot be taken refuses the whole write; whatever was taken
// before it is released, and what was never locked is never unlocked.
TEST_F(CardDisk, AVolumeThatCannotBeTakenReleasesTheOthers) {
    const std::vector<RefusalCase> cases{
        {"the second lock refused", [](PlayedVolume&, PlayedVolume& second) { second.lockAnswers = {ERROR_INVALID_FUNCTION}; },
         {"lock \\\\?\\Volume{card-1}", "dismount \\\\?\\Volume{card-1}", "lock \\\\?\\Volume{card-2}",
          "close \\\\?\\Volume{card-2}", "unlock \\\\?\\Volume{card-1}", "close \\\\?\\Volume{card-1}"}},
        {"the second volume held open throughout",
         [](PlayedVolume&, PlayedVolume& second) { second.lockAnswers = {ERROR_ACCESS_DENIED}; }, {}},
        {"the first dismount refused", [](PlayedVolume& first, PlayedVolume&) { first.dismountAnswer = ERROR_NOT_READY; },
         {"lock \\\\?\\Volume{card-1}", "dismount \\\\?\\Volume{card-1}", "unlock \\\\?\\Volume{card-1}",
          "close \\\\?\\Volume{card-1}"}},
        {"the second one does not open for the lock", [](PlayedVolume&, PlayedVolume& second) { second.opensForLock = false; },
         {"lock \\\\?\\Volume{card-1}", "dismount \\\\?\\Volume{card-1}", "unlock \\\\?\\Volume{card-1}",
          "close \\\\?\\Volume{card-1}"}},
    };
    for (const RefusalCase& c : cases) {
        system->calls.clear();
        SetUp();
        c.play(volume("card-1"), volume("card-2"));
        EXPECT_FALSE(take()) << c.name;
        Calls calls = locksAndReleases();
        calls.erase(calls.begin(), std::find_if(calls.begin(), calls.end(),
                                                [](const std::string& call) { return call.rfind("lock", 0) == 0; }));
        if (!c.locksAndReleases.empty()) {
            EXPECT_EQ(calls, c.locksAndReleases) << c.name;
        } else {
            // Asked along the whole schedule, then released as above.
            const std::size_t tries = card::LockRetrySchedule{}.pauses().size() + 1;
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "lock \\\\?\\Volume{card-2}"),
                      static_cast<std::ptrdiff_t>(tries))
                << c.name;
            EXPECT_EQ(calls.back(), "close \\\\?\\Volume{card-1}") << c.name;
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "unlock \\\\?\\Volume{card-2}"), 0) << c.name;
        }
    }
}

TEST_F(CardDisk, ALockThatComesLaterIsAskedForAgainAlongTheSchedule) {
    volume("card-2").lockAnswers = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, 0};
    EXPECT_TRUE(take());
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds{50}, milliseconds{100}}));
}

struct alignas(card::kReadBackAlignment) ReadBackBuffer {
    std::array<std::uint8_t, 16 * kBlockSize> bytes{};
};

// The whole road of a write as the card sees it: the disk opened, every
// volume on it locked and dismounted before the first block, the blocks in
// requests with the first MiB last, the read back, and only then the volumes
// released, with every block on the card.
TEST_F(CardDisk, AWriteHoldsTheCardsVolumesUntilItsLastBlockIsOnTheCard) {
    const std::vector<card::Block> blocks = cardtest::patternBlocks(3 * 2048 + 3, 5);
    std::vector<std::uint8_t> after = before;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        std::copy(blocks[b].begin(), blocks[b].end(), after.begin() + static_cast<std::ptrdiff_t>(b * kBlockSize));
    std::vector<std::string> cardAtUnlock;
    system->onCall = [&](const std::string& call) {
        if (call.rfind("unlock", 0) == 0)
            cardAtUnlock.push_back(cardtest::readWholeFile(cardPath) == after ? "whole" : "not whole");
    };
    card::WindowsVolumeBackend writer = backend();
    std::unique_ptr<card::DeviceHandle> device = writer.openDevice("E", AccessMode::Write).take();
    ASSERT_TRUE(device);
    EXPECT_EQ(cardtest::callsOf(system->calls, {"open", "lock", "dismount"}),
              (Calls{"open \\\\.\\E: query", "open disk \\\\.\\PhysicalDrive1", "open \\\\?\\Volume{card-1} query",
                     "open \\\\?\\Volume{card-1} lock", "lock \\\\?\\Volume{card-1}", "dismount \\\\?\\Volume{card-1}",
                     "open \\\\?\\Volume{system} query", "open \\\\?\\Volume{card-2} query",
                     "open \\\\?\\Volume{card-2} lock", "lock \\\\?\\Volume{card-2}", "dismount \\\\?\\Volume{card-2}",
                     "open \\\\?\\Volume{network} query", "open \\\\?\\Volume{empty-slot} query"}));
    system->calls.clear();

    for (const card::Block& block : blocks) ASSERT_TRUE(device->writeBlock(block).ok);
    // Every whole request beyond the card's first MiB has been sent, that
    // MiB made blank before them; the image's first MiB waits.
    std::vector<std::uint8_t> card = cardtest::readWholeFile(cardPath);
    EXPECT_TRUE(std::all_of(card.begin(), card.begin() + kMiB, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(card.begin() + kMiB, card.begin() + 3 * kMiB, after.begin() + kMiB));
    ASSERT_EQ(device->flushToMedium(), 0);
    EXPECT_EQ(cardtest::readWholeFile(cardPath), after);
    const auto readBack = std::make_unique<ReadBackBuffer>();
    ASSERT_EQ(device->readBack(0, readBack->bytes).status, card::BlockRead::Status::Block);
    EXPECT_TRUE(std::equal(readBack->bytes.begin(), readBack->bytes.end(), after.begin()));
    EXPECT_TRUE(system->calls.empty()) << "a volume was released during the write: " << system->calls.front();

    device.reset();
    EXPECT_EQ(system->calls, (Calls{"close disk \\\\.\\PhysicalDrive1", "unlock \\\\?\\Volume{card-2}",
                                    "close \\\\?\\Volume{card-2}", "unlock \\\\?\\Volume{card-1}",
                                    "close \\\\?\\Volume{card-1}"}));
    EXPECT_EQ(cardAtUnlock, (std::vector<std::string>{"whole", "whole"}));
    EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath));
}

// A write that ends early (a failed image read, say) leaves on the card what
// was taken, the first MiB included, before the volumes are given back.
TEST_F(CardDisk, AWriteThatEndsEarlyWritesWhatWasTakenBeforeTheReleaseButTheCardsStart) {
    const std::vector<card::Block> blocks = cardtest::patternBlocks(2 * 2048 + 3, 6);
    // The blocks beyond the card's first MiB; that MiB blank, as the write
    // left it before the first of them.
    std::vector<std::uint8_t> after = before;
    std::fill_n(after.begin(), kMiB, std::uint8_t{0});
    for (std::size_t b = 2048; b < blocks.size(); ++b)
        std::copy(blocks[b].begin(), blocks[b].end(), after.begin() + static_cast<std::ptrdiff_t>(b * kBlockSize));
    std::vector<bool> wholeAtUnlock;
    system->onCall = [&](const std::string& call) {
        if (call.rfind("unlock", 0) == 0) wholeAtUnlock.push_back(cardtest::readWholeFile(cardPath) == after);
    };
    card::WindowsVolumeBackend writer = backend();
    std::unique_ptr<card::DeviceHandle> device = writer.openDevice("E", AccessMode::Write).take();
    ASSERT_TRUE(device);
    for (const card::Block& block : blocks) ASSERT_TRUE(device->writeBlock(block).ok);
    device.reset();
    EXPECT_EQ(wholeAtUnlock, (std::vector<bool>{true, true}));
}

// A dump's window that pulls the card out of its reader once the dump has
// read `pullAt` blocks: Windows then answers its reads with nothing before
// the length it told at the start (here, the disk's file cut to nothing).
class PullingDumpWindow : public card::DumpWindow {
public:
    PullingDumpWindow(std::string imagePath, std::string cardPath, std::int64_t pullAt)
        : imagePath_(std::move(imagePath)), cardPath_(std::move(cardPath)), pullAt_(pullAt) {}

    std::string driveText() override { return "E"; }
    bool showSaveDialog() override { return true; }
    std::string confirmedImagePath() override { return imagePath_; }
    void showProgress(const card::TransferProgress& progress) override {
        if (progress.phase == card::TransferPhase::Reading && progress.blocksDone == pullAt_) {
            std::filesystem::resize_file(cardPath_, 0);
        }
    }
    void showWarning(const card::TransferReport&) override {}
    void showOutcome(const card::TransferReport& outcome) override { this->outcome = outcome; }

    std::optional<card::TransferReport> outcome;

private:
    std::string imagePath_;
    std::string cardPath_;
    std::int64_t pullAt_;
};

// The blocks of the first MiB request were read before the card went; the
// next request comes back empty, and the dump ends at its first block with
// the read error, not with an image of the blocks so far.
TEST_F(CardDisk, ADumpOfACardThatEndsBeforeItsLengthIsAReadErrorWhereItEnded) {
    card::WindowsVolumeBackend reader = backend();
    PullingDumpWindow window(dir.file("card.Kelpt"), cardPath, 1000);
    card::runCardDump(window, reader);
    ASSERT_TRUE(window.outcome);
    EXPECT_EQ(*window.outcome, card::reportAtBlock(card::Report::CardReadError, 2048, ERROR_HANDLE_EOF));
    // The blocks read so far stay under the name, without a header.
    EXPECT_EQ(cardtest::readWholeFile(dir.file("card.Kelpt")),
              std::vector<std::uint8_t>(before.begin(), before.begin() + 2048 * kBlockSize));
}

// A card named earlier by its disk number (cardimage's question) opens only
// while its letter still leads to that disk; otherwise nothing on the disk
// it leads to now is taken or written.
TEST_F(CardDisk, ACardHeldByItsDiskNumberOpensOnlyWhileTheLetterLeadsThere) {
    card::WindowsVolumeBackend writer = backend();
    EXPECT_TRUE(writer.openHeldDisk("E", 1, AccessMode::Write));

    // The reader unplugged, and the letter given to another removable disk.
    const std::string otherPath = dir.file("other.bin");
    cardtest::writeWholeFile(otherPath, before);
    system->volumes["\\\\.\\E:"] = onDisks({{2, 0, 8 * kMiB}});
    system->disks["\\\\.\\PhysicalDrive2"] = otherPath;
    system->calls.clear();
    for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        const card::OpenedDevice refused = writer.openHeldDisk("E", 1, mode);
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.failure(), card::OpenFailure::OtherDisk);
    }
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}), Calls{});
    EXPECT_TRUE(cardtest::nothingHoldsOpen(otherPath));
    EXPECT_TRUE(writer.openHeldDisk("E", 2, AccessMode::Read));
}

// A card is read from its disk as it is, its volumes left mounted.
TEST_F(CardDisk, AReadOpensTheDiskAndTakesNothing) {
    const std::vector<card::Block> blocks = cardtest::patternBlocks(5, 9);
    std::vector<std::uint8_t> bytes = before;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        std::copy(blocks[b].begin(), blocks[b].end(), bytes.begin() + static_cast<std::ptrdiff_t>(b * kBlockSize));
    cardtest::writeWholeFile(cardPath, bytes);
    card::WindowsVolumeBackend reader = backend();
    cardtest::RecordingMessageSink sink;
    std::optional<card::CardVolume> volume = cardtest::openAndShow(reader, "E", AccessMode::Read, sink);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->sizeInBlocks(), 8 * kMiB / kBlockSize);
    card::Block block{};
    for (const card::Block& expected : blocks) {
        ASSERT_EQ(volume->readNextBlock(block).status, card::BlockRead::Status::Block);
        EXPECT_EQ(block, expected);
    }
    volume->close();
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount", "unlock"}), Calls{});
}

// A lock that does not come refuses the open with its report before anything
// is written, and gives back what it took.
TEST_F(CardDisk, ALockThatDoesNotComeRefusesTheWriteOpen) {
    volume("card-2").lockAnswers = {ERROR_INVALID_FUNCTION};
    card::WindowsVolumeBackend writer = backend();
    cardtest::RecordingMessageSink sink;
    EXPECT_FALSE(cardtest::openAndShow(writer, "E", AccessMode::Write, sink));
    EXPECT_EQ(sink.shown, (std::vector<cardtest::ShownMessage>{{"MMC drive open error", "ERROR"}}));
    EXPECT_EQ(cardtest::callsOf(system->calls, {"unlock"}), Calls{"unlock \\\\?\\Volume{card-1}"});
    EXPECT_EQ(cardtest::readWholeFile(cardPath), before);
    EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath));
}

} // namespace
