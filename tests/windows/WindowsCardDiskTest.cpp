// The card behind a drive letter on a real Windows, with the system's answers
// played back: which disk the letter's volume lies on, every volume of that
// disk taken before a write and held until the write has been read back, and
// the order of it all as the card sees it.

#include "core/card/CardVolume.h"
#include "core/card/windows/CardLocation.h"
#include "core/card/windows/DiskVolumes.h"
#include "core/card/windows/WindowsVolumeBackend.h"
#include "core/transfer/CardDump.h"
#include "core/transfer/CardWrite.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"
#include "tests/windows/FileBackedVolume.h"
#include "tests/windows/PlayedBackSystem.h"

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
// What a reader answers once its card has gone, beside ERROR_DEVICE_NOT_CONNECTED.
constexpr unsigned long kErrorNoSuchDevice = 433;

PlayedVolume onDisks(std::vector<DiskExtent> extents) { return {.extents = {std::move(extents), 0}}; }
PlayedVolume unanswered(unsigned long error) { return {.extents = {{}, error}}; }

struct LocationCase {
    const char* name;
    std::map<std::string, PlayedVolume> volumes;
    std::string letter;
    std::optional<std::string> card; // the device opened for the card, or none
    bool askedWhereItStarts = false;
    long errorNumber = 0; // why there is none, as the system said it
};

PlayedVolume namingNoDisk(unsigned long error, std::optional<std::uint64_t> partitionStart) {
    PlayedVolume volume = unanswered(error);
    volume.partitionStart = partitionStart;
    return volume;
}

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
        {"more extents than the answer holds", {{"\\\\.\\E:", unanswered(ERROR_MORE_DATA)}}, "E", std::nullopt, false,
         ERROR_MORE_DATA},
        // Wine's answer, and a reader's driver that shows no disk: the
        // volume itself stays the card, where it is the whole card.
        {"no disk named, nor where the volume starts", {{"\\\\.\\E:", namingNoDisk(ERROR_NOT_SUPPORTED, std::nullopt)}}, "E",
         "\\\\.\\E:", true},
        {"no disk named, the volume at the card's start", {{"\\\\.\\E:", namingNoDisk(ERROR_INVALID_FUNCTION, 0)}}, "E",
         "\\\\.\\E:", true},
        // A whole-card image written into a volume 4 MiB in would land
        // shifted by 4 MiB, and its read back through it would agree.
        {"no disk named, the volume 4 MiB in", {{"\\\\.\\E:", namingNoDisk(ERROR_NOT_SUPPORTED, 4 * kMiB)}}, "E",
         std::nullopt, true},
        // A query that failed says nothing about where the volume lies.
        {"the query refused", {{"\\\\.\\E:", namingNoDisk(ERROR_ACCESS_DENIED, std::nullopt)}}, "E", std::nullopt,
         false, ERROR_ACCESS_DENIED},
        {"the device not ready", {{"\\\\.\\E:", namingNoDisk(ERROR_NOT_READY, 0)}}, "E", std::nullopt, false,
         ERROR_NOT_READY},
        {"no drive", {}, "E", std::nullopt, false, ERROR_FILE_NOT_FOUND},
    };
    for (const LocationCase& c : cases) {
        cardtest::PlayedBackSystem system;
        system.volumes = c.volumes;
        const card::LocatedCard located = card::locateCard(system, card::devicePathFor(c.letter));
        const std::optional<card::CardLocation>& card = located.card;
        ASSERT_EQ(card.has_value(), c.card.has_value()) << c.name;
        if (card) {
            EXPECT_EQ(card->devicePath, *c.card) << c.name;
        }
        EXPECT_EQ(located.errorNumber, c.errorNumber) << c.name;
        // Asked with no rights to the volume's data, and closed again.
        if (!c.volumes.empty()) {
            const std::string path = card::devicePathFor(c.letter);
            Calls expected{"open " + path + " query", "extents " + path, "done " + path};
            if (c.askedWhereItStarts) expected.insert(expected.begin() + 2, "partition " + path);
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
        system->volumes.at("\\\\?\\Volume{network}").removable = false;
        system->listed = {"\\\\?\\Volume{card-1}", "\\\\?\\Volume{system}", "\\\\?\\Volume{card-2}",
                          "\\\\?\\Volume{network}", "\\\\?\\Volume{empty-slot}"};
        system->disks = {{"\\\\.\\PhysicalDrive1", {cardPath}}};
        cardtest::writeWholeFile(cardPath, before);
    }

    PlayedVolume& volume(const std::string& name) { return system->volumes.at("\\\\?\\Volume{" + name + "}"); }
    cardtest::PlayedDisk& cardDisk() { return system->disks.at("\\\\.\\PhysicalDrive1"); }

    card::WindowsVolumeBackend backend() {
        return card::WindowsVolumeBackend({}, [this](milliseconds pause) { pauses.push_back(pause); }, system);
    }

    card::TakenVolumes take() {
        return card::takeDiskVolumes(*system, 1, {}, [this](milliseconds pause) { pauses.push_back(pause); });
    }

    Calls locksAndReleases() const { return cardtest::callsOf(system->calls, {"lock", "dismount", "unlock", "close"}); }

    std::shared_ptr<cardtest::PlayedBackSystem> system = std::make_shared<cardtest::PlayedBackSystem>();
    cardtest::TempDir dir;
    std::string cardPath = dir.file("card.bin");
    std::vector<std::uint8_t> before = std::vector<std::uint8_t>(8 * kMiB, 0x5a);
    std::vector<milliseconds> pauses;
};

// All are locked before any is dismounted, so that a lock refused halfway
// leaves every file system of the card as it was.
TEST_F(CardDisk, EveryVolumeOfTheCardIsLockedThenAllDismountedThenReleasedInReverse) {
    {
        card::TakenVolumes taken = take();
        ASSERT_TRUE(taken.taken);
        EXPECT_EQ(taken.held.size(), 2u);
        EXPECT_EQ(cardtest::callsOf(system->calls, {"open", "lock", "dismount"}),
                  (Calls{"open \\\\?\\Volume{card-1} query", "open \\\\?\\Volume{system} query",
                         "open \\\\?\\Volume{card-2} query", "open \\\\?\\Volume{network} query",
                         "open \\\\?\\Volume{empty-slot} query", "open \\\\?\\Volume{card-1} lock",
                         "lock \\\\?\\Volume{card-1}", "open \\\\?\\Volume{card-2} lock",
                         "lock \\\\?\\Volume{card-2}", "dismount \\\\?\\Volume{card-1}",
                         "dismount \\\\?\\Volume{card-2}"}));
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
    Calls locksAndReleases; // from the first lock on; none: `retried` along the schedule
    long errorNumber;       // the one the refusal keeps
    std::string retried = {};
};

// A volume that cannot be taken refuses the whole write; whatever was taken
// before it is released, what was never locked is never unlocked, and no
// file system is let go unless every lock came.
TEST_F(CardDisk, AVolumeThatCannotBeTakenReleasesTheOthers) {
    const std::vector<RefusalCase> cases{
        {"the second lock refused", [](PlayedVolume&, PlayedVolume& second) { second.lockAnswers = {ERROR_INVALID_FUNCTION}; },
         {"lock C1", "lock C2", "close C2", "unlock C1", "close C1"}, ERROR_INVALID_FUNCTION},
        {"the second volume held open throughout",
         [](PlayedVolume&, PlayedVolume& second) { second.lockAnswers = {ERROR_ACCESS_DENIED}; }, {}, ERROR_ACCESS_DENIED,
         "lock C2"},
        {"the first dismount refused", [](PlayedVolume& first, PlayedVolume&) { first.dismountAnswer = ERROR_NOT_READY; },
         {"lock C1", "lock C2", "dismount C1", "unlock C2", "close C2", "unlock C1", "close C1"}, ERROR_NOT_READY},
        {"the second one does not open for the lock",
         [](PlayedVolume&, PlayedVolume& second) { second.lockOpenAnswers = {ERROR_NOT_READY}; },
         {"lock C1", "unlock C1", "close C1"}, ERROR_NOT_READY},
        {"the second one held by another program throughout",
         [](PlayedVolume&, PlayedVolume& second) { second.lockOpenAnswers = {ERROR_SHARING_VIOLATION}; }, {},
         ERROR_SHARING_VIOLATION, "open C2 lock"},
    };
    const auto named = [](std::string call) {
        for (const char* volume : {"1", "2"}) {
            const std::string shortName = std::string("C") + volume;
            if (const auto at = call.find(shortName); at != std::string::npos)
                call.replace(at, shortName.size(), "\\\\?\\Volume{card-" + std::string(volume) + "}");
        }
        return call;
    };
    for (const RefusalCase& c : cases) {
        system->calls.clear();
        SetUp();
        c.play(volume("card-1"), volume("card-2"));
        const card::TakenVolumes taken = take();
        EXPECT_FALSE(taken.taken) << c.name;
        EXPECT_EQ(taken.errorNumber, c.errorNumber) << c.name;
        Calls calls = locksAndReleases();
        calls.erase(calls.begin(), std::find_if(calls.begin(), calls.end(),
                                                [](const std::string& call) { return call.rfind("lock", 0) == 0; }));
        if (!c.locksAndReleases.empty()) {
            Calls expected;
            for (const std::string& call : c.locksAndReleases) expected.push_back(named(call));
            EXPECT_EQ(calls, expected) << c.name;
        } else {
            // Asked along the whole schedule, then what was taken released.
            const std::size_t tries = card::LockRetrySchedule{}.pauses().size() + 1;
            EXPECT_EQ(std::count(system->calls.begin(), system->calls.end(), named(c.retried)),
                      static_cast<std::ptrdiff_t>(tries))
                << c.name;
            EXPECT_EQ(calls.back(), named("close C1")) << c.name;
            EXPECT_EQ(std::count(calls.begin(), calls.end(), named("unlock C2")), 0) << c.name;
            EXPECT_EQ(cardtest::callsOf(system->calls, {"dismount"}), Calls{}) << c.name;
        }
    }
}

// Both the lock and the open for it: a program that has the volume open
// without sharing refuses the open itself for a moment.
TEST_F(CardDisk, ALockThatComesLaterIsAskedForAgainAlongTheSchedule) {
    volume("card-2").lockAnswers = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, 0};
    EXPECT_TRUE(take().taken);
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds{50}, milliseconds{100}}));

    SetUp();
    pauses.clear();
    volume("card-1").lockOpenAnswers = {ERROR_SHARING_VIOLATION, 0};
    volume("card-2").lockAnswers = {};
    EXPECT_TRUE(take().taken);
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds{50}}));
}

struct alignas(card::kReadBackAlignment) ReadBackBuffer {
    std::array<std::uint8_t, 16 * kBlockSize> bytes{};
};

// The whole road of a write as the card sees it: the disk opened, every
// volume on it locked and dismounted before the first block, the blocks in
// requests with the first MiB blank until the rest is pushed to the card,
// then written last, the read back, and only then the volumes released, with
// every block on the card.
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
    EXPECT_EQ(cardtest::callsOf(system->calls, {"open", "writable", "lock", "dismount"}),
              (Calls{"open \\\\.\\E: query", "open disk \\\\.\\PhysicalDrive1", "writable disk \\\\.\\PhysicalDrive1",
                     "open \\\\?\\Volume{card-1} query", "open \\\\?\\Volume{system} query",
                     "open \\\\?\\Volume{card-2} query", "open \\\\?\\Volume{network} query",
                     "open \\\\?\\Volume{empty-slot} query", "open \\\\?\\Volume{card-1} lock",
                     "lock \\\\?\\Volume{card-1}", "open \\\\?\\Volume{card-2} lock",
                     "lock \\\\?\\Volume{card-2}", "dismount \\\\?\\Volume{card-1}",
                     "dismount \\\\?\\Volume{card-2}"}));
    system->calls.clear();

    for (const card::Block& block : blocks) ASSERT_TRUE(device->writeBlock(block).ok);
    // Every whole request beyond the card's first MiB has been sent, that
    // MiB made blank before them; the image's first MiB waits.
    std::vector<std::uint8_t> card = cardtest::readWholeFile(cardPath);
    EXPECT_TRUE(std::all_of(card.begin(), card.begin() + kMiB, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(card.begin() + kMiB, card.begin() + 3 * kMiB, after.begin() + kMiB));
    ASSERT_EQ(device->flushToMedium(), 0);
    card = cardtest::readWholeFile(cardPath);
    EXPECT_TRUE(std::all_of(card.begin(), card.begin() + kMiB, [](std::uint8_t b) { return b == 0; }))
        << "the flush wrote the card's start";
    EXPECT_TRUE(std::equal(card.begin() + kMiB, card.end(), after.begin() + kMiB));
    ASSERT_EQ(device->writeCardStart(), 0);
    EXPECT_EQ(cardtest::readWholeFile(cardPath), after);
    const auto readBack = std::make_unique<ReadBackBuffer>();
    ASSERT_EQ(device->readBack(0, readBack->bytes).status, card::BlockRead::Status::Block);
    EXPECT_TRUE(std::equal(readBack->bytes.begin(), readBack->bytes.end(), after.begin()));
    EXPECT_TRUE(system->calls.empty()) << "a volume was released during the write: " << system->calls.front();

    // The system told of the new partition table while the volumes are
    // still held; only then are they let go.
    device.reset();
    EXPECT_EQ(system->calls, (Calls{"update disk \\\\.\\PhysicalDrive1", "unlock \\\\?\\Volume{card-2}",
                                    "close \\\\?\\Volume{card-2}", "unlock \\\\?\\Volume{card-1}",
                                    "close \\\\?\\Volume{card-1}", "close disk \\\\.\\PhysicalDrive1"}));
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
    EXPECT_TRUE(writer.openHeldCard("E", {.diskNumber = 1}, AccessMode::Write));

    // The reader unplugged, and the letter given to another removable disk.
    const std::string otherPath = dir.file("other.bin");
    cardtest::writeWholeFile(otherPath, before);
    system->volumes["\\\\.\\E:"] = onDisks({{2, 0, 8 * kMiB}});
    system->disks["\\\\.\\PhysicalDrive2"] = {otherPath};
    system->calls.clear();
    for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        const card::OpenedDevice refused = writer.openHeldCard("E", {.diskNumber = 1}, mode);
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.failure(), card::OpenFailure::OtherDisk);
    }
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}), Calls{});
    EXPECT_TRUE(cardtest::nothingHoldsOpen(otherPath));
    EXPECT_TRUE(writer.openHeldCard("E", {.diskNumber = 2}, AccessMode::Read));
}

// A disk keeps its number when another card is put into the same reader: the
// card is held by its medium too, the disk's size (the whole disk's, not the
// letter's volume's) and the drive's media-change count, and a card that is
// not the one held is refused on the opened disk before anything is taken.
TEST_F(CardDisk, AHeldCardOpensOnlyWhileTheSameMediumIsInTheReader) {
    cardDisk().mediaChanges = 4;
    card::WindowsVolumeBackend writer = backend();
    const std::optional<card::HeldCard> held = writer.holdCard("E");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->diskNumber, 1u);
    EXPECT_EQ(held->sizeBytes, 8 * kMiB);
    EXPECT_EQ(held->mediaChanges, 4u);
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}), Calls{}) << "holding takes nothing";

    struct SwapCase {
        const char* name;
        std::function<void(cardtest::PlayedDisk&, const std::string& file)> swap;
    };
    const std::vector<SwapCase> swaps{
        {"another card of the same size", [](cardtest::PlayedDisk& disk, const std::string&) { disk.mediaChanges = 5; }},
        {"another card of another size, the count not kept",
         [](cardtest::PlayedDisk& disk, const std::string& file) {
             disk.mediaChanges.reset();
             cardtest::writeWholeFile(file, std::vector<std::uint8_t>(16 * kMiB, 0x5a));
         }},
        {"the card taken out: no count told", [](cardtest::PlayedDisk& disk, const std::string&) { disk.mediaChanges.reset(); }},
    };
    for (const SwapCase& c : swaps) {
        SCOPED_TRACE(c.name);
        SetUp();
        cardDisk().mediaChanges = 4;
        c.swap(cardDisk(), cardPath);
        const std::vector<std::uint8_t> swapped = cardtest::readWholeFile(cardPath);
        system->calls.clear();
        for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
            const card::OpenedDevice refused = writer.openHeldCard("E", *held, mode);
            EXPECT_FALSE(refused);
            EXPECT_EQ(refused.failure(), card::OpenFailure::OtherDisk);
        }
        EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}), Calls{});
        EXPECT_EQ(cardtest::readWholeFile(cardPath), swapped);
        EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath));
    }

    SetUp();
    cardDisk().mediaChanges = 4;
    EXPECT_TRUE(writer.openHeldCard("E", *held, AccessMode::Write)) << "the same card";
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
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount", "unlock", "update"}), Calls{});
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

// What a card of each sector size must be sent: whole sectors, whatever the
// block count of the image. A dump, a write of a block count that is no
// whole number of sectors (its read back included), and a sector that cannot
// be read, named by its first block, the most exactly the card can tell.
TEST_F(CardDisk, CardsOfEverySectorSizeAreSentWholeSectors) {
    const std::vector<card::Block> onCard = cardtest::patternBlocks(8 * kMiB / kBlockSize, 21);
    for (const std::size_t sector : {std::size_t{512}, std::size_t{2048}, std::size_t{4096}}) {
        const std::string at = std::to_string(sector) + "-byte sectors";
        SetUp();
        cardDisk().sectorBytes = sector;
        card::WindowsVolumeBackend windows = backend();

        cardtest::writeWholeFile(cardPath, cardtest::bytesOfBlocks(onCard));
        cardtest::RecordingDumpWindow dump;
        dump.dialogAnswer = dir.file("card.Kelpt");
        card::runCardDump(dump.form, windows);
        EXPECT_EQ(dump.messages, (std::vector<cardtest::ShownMessage>{{"done", "image"}})) << at;
        EXPECT_EQ(cardtest::readWholeFile(dir.file("card.Kelpt")), cardtest::imageFileOf(onCard)) << at;

        for (const std::size_t count : {std::size_t{3}, std::size_t{2 * 2048 + 3}}) {
            cardtest::writeWholeFile(cardPath, before);
            const std::vector<card::Block> blocks = cardtest::patternBlocks(count, 22);
            cardtest::writeWholeFile(dir.file("odd.Kelpt"), cardtest::imageFileOf(blocks));
            cardtest::RecordingWriteWindow write;
            write.dialogAnswer = dir.file("odd.Kelpt");
            card::runCardWrite(write.form, windows);
            EXPECT_EQ(write.messages, (std::vector<cardtest::ShownMessage>{{"done", "Quillon"}})) << at << ", " << count;
            std::vector<std::uint8_t> expected = before;
            const std::vector<std::uint8_t> written = cardtest::bytesOfBlocks(blocks);
            std::copy(written.begin(), written.end(), expected.begin());
            EXPECT_EQ(cardtest::readWholeFile(cardPath), expected) << at << ", " << count;
        }

        // Block 1013 lies in the sector that starts at block 1013, 1012 or
        // 1008.
        cardtest::writeWholeFile(cardPath, cardtest::bytesOfBlocks(onCard));
        cardDisk().unreadableByte = 1013 * kBlockSize + 100;
        cardtest::RecordingDumpWindow failing;
        failing.dialogAnswer = dir.file("failing.Kelpt");
        card::runCardDump(failing.form, windows);
        const std::size_t named = 1013 / (sector / kBlockSize) * (sector / kBlockSize);
        EXPECT_EQ(failing.messages, (std::vector<cardtest::ShownMessage>{
                                        {"error 23 reading MMC card at block " + std::to_string(named), "MMC ERROR"}}))
            << at;
        cardDisk().unreadableByte.reset();

        EXPECT_TRUE(std::all_of(system->requests.begin(), system->requests.end(),
                                [&](const std::string& request) {
                                    const std::size_t space = request.find(' ');
                                    const std::size_t plus = request.find(" +");
                                    return std::stoull(request.substr(space + 1, plus - space - 1)) % sector == 0 &&
                                           std::stoull(request.substr(plus + 2)) % sector == 0;
                                }))
            << at << ": a request not made of whole sectors";
        system->requests.clear();
    }
}

// A card pulled from its reader in the middle of the write, or at its last
// step, the image's first MiB: the write fails with the system's error for
// it, never "done", the card's start is blank, and what was taken is given back.
TEST_F(CardDisk, ACardPulledMidWriteIsAWriteErrorAndTheVolumesAreGivenBack) {
    const std::vector<card::Block> blocks = cardtest::patternBlocks(3 * 2048 + 3, 23);
    cardtest::writeWholeFile(dir.file("image.Kelpt"), cardtest::imageFileOf(blocks));
    const auto write = [&] {
        card::WindowsVolumeBackend windows = backend();
        cardtest::RecordingWriteWindow window;
        window.dialogAnswer = dir.file("image.Kelpt");
        card::runCardWrite(window.form, windows);
        return window.messages;
    };
    // The requests of a write that goes well: the image's first MiB is the
    // second whole MiB written at the card's first byte (the first blanked it).
    system->requests.clear();
    ASSERT_EQ(write(), (std::vector<cardtest::ShownMessage>{{"done", "Quillon"}}));
    const std::string startWrite = "write 0 +" + std::to_string(kMiB);
    const auto blanking = std::find(system->requests.begin(), system->requests.end(), startWrite);
    ASSERT_NE(blanking, system->requests.end());
    const auto imageStart = std::find(blanking + 1, system->requests.end(), startWrite);
    ASSERT_NE(imageStart, system->requests.end());
    struct When {
        const char* name;
        std::size_t goneFromRequest;
    };
    const std::vector<When> whens{
        // The first MiB made blank, and the next MiB written: then the card goes.
        {"in the middle", 2},
        {"at the image's first MiB", static_cast<std::size_t>(imageStart - system->requests.begin())},
    };
    for (const When& when : whens) {
        for (const unsigned long gone : {static_cast<unsigned long>(ERROR_DEVICE_NOT_CONNECTED), kErrorNoSuchDevice}) {
            SCOPED_TRACE(std::string(when.name) + ", error " + std::to_string(gone));
            SetUp();
            system->calls.clear();
            system->requests.clear();
            cardDisk().goneFromRequest = when.goneFromRequest;
            cardDisk().goneError = gone;
            EXPECT_EQ(write(), (std::vector<cardtest::ShownMessage>{
                                   {"error " + std::to_string(gone) + " writing to MMC card.", "MMC ERROR"}}));
            EXPECT_EQ(cardtest::callsOf(system->calls, {"unlock"}),
                      (Calls{"unlock \\\\?\\Volume{card-2}", "unlock \\\\?\\Volume{card-1}"}));
            EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath));
            const std::vector<std::uint8_t> onCard = cardtest::readWholeFile(cardPath);
            EXPECT_TRUE(std::all_of(onCard.begin(), onCard.begin() + kMiB, [](std::uint8_t b) { return b == 0; }))
                << "a card not done holds a start that mounts";
        }
    }
}

struct RefusedOpenCase {
    const char* name;
    std::function<void(cardtest::PlayedBackSystem&, cardtest::PlayedDisk& card)> play;
    card::OpenFailure failure;
};

// What cannot be written is refused at the open, before any volume of the
// card is locked or let go: a write-protected card, a fixed disk (left to the
// card check, which names it), a handle on another disk than the one the
// letter led to a moment before, a removable volume that cannot be placed.
TEST_F(CardDisk, WhatCannotBeWrittenIsRefusedBeforeAnyVolumeIsTaken) {
    const std::vector<RefusedOpenCase> cases{
        {"a write-protected card",
         [](cardtest::PlayedBackSystem&, cardtest::PlayedDisk& card) { card.writeProtected = true; },
         card::OpenFailure::WriteProtected},
        {"the letter's disk changed before the open",
         [](cardtest::PlayedBackSystem&, cardtest::PlayedDisk& card) { card.diskNumber = 2; },
         card::OpenFailure::OtherDisk},
        {"a removable volume that tells neither its stretches nor its disk",
         [](cardtest::PlayedBackSystem& s, cardtest::PlayedDisk&) {
             s.volumes["\\\\?\\Volume{reader}"] = unanswered(ERROR_INVALID_FUNCTION);
             s.listed.push_back("\\\\?\\Volume{reader}");
         },
         card::OpenFailure::StillInUse},
    };
    for (const RefusedOpenCase& c : cases) {
        SetUp();
        system->calls.clear();
        c.play(*system, cardDisk());
        card::WindowsVolumeBackend writer = backend();
        const card::OpenedDevice refused = writer.openDevice("E", AccessMode::Write);
        EXPECT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.failure(), c.failure) << c.name;
        EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}), Calls{}) << c.name;
        EXPECT_EQ(cardtest::readWholeFile(cardPath), before) << c.name;
        EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath)) << c.name;
    }
    SetUp();
    system->calls.clear();
    cardDisk().mediaType = card::kMediaTypeFixed;
    card::WindowsVolumeBackend writer = backend();
    cardtest::RecordingMessageSink sink;
    EXPECT_FALSE(cardtest::openAndShow(writer, "E", AccessMode::Write, sink));
    EXPECT_EQ(sink.shown, (std::vector<cardtest::ShownMessage>{
                              {"your system does not recognize a removable media at >E", "ERROR"}}));
    EXPECT_EQ(cardtest::callsOf(system->calls, {"writable", "lock", "dismount"}), Calls{});
}

// Volumes that cannot be on the card are left alone, and do not stop its
// write: a CD-ROM drive's, whose device numbers are counted apart from the
// disks' (the first CD-ROM drive is number 1 as the card's disk is), and an
// empty slot of a reader with several, which answers that it has no medium.
TEST_F(CardDisk, VolumesThatCannotBeOnTheCardAreLeftAlone) {
    struct Case {
        const char* name;
        PlayedVolume volume;
    };
    PlayedVolume cdRom = unanswered(ERROR_INVALID_FUNCTION);
    cdRom.deviceNumber = card::DeviceNumber{FILE_DEVICE_CD_ROM, 1};
    cdRom.removable = false;
    const std::vector<Case> cases{
        {"a CD-ROM drive's volume, number 1", cdRom},
        {"an empty slot: not ready", unanswered(ERROR_NOT_READY)},
        {"an empty slot: no media in the drive", unanswered(ERROR_NO_MEDIA_IN_DRIVE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        system->calls.clear();
        system->volumes["\\\\?\\Volume{other}"] = c.volume;
        system->listed.push_back("\\\\?\\Volume{other}");
        const card::TakenVolumes taken = take();
        EXPECT_TRUE(taken.taken);
        EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}),
                  (Calls{"lock \\\\?\\Volume{card-1}", "lock \\\\?\\Volume{card-2}",
                         "dismount \\\\?\\Volume{card-1}", "dismount \\\\?\\Volume{card-2}"}));
    }
}

// Refused before the card's disk is opened, a letter that leads to no card
// says why with the system's error number, as the refusals after it do.
TEST_F(CardDisk, ALetterThatLeadsToNoCardIsRefusedWithTheSystemsNumber) {
    system->volumes["\\\\.\\E:"] = unanswered(ERROR_ACCESS_DENIED);
    card::WindowsVolumeBackend writer = backend();
    const card::OpenedDevice refused = writer.openDevice("E", AccessMode::Write);
    EXPECT_EQ(refused.failure(), card::OpenFailure::NoSuchCard);
    EXPECT_EQ(refused.errorNumber(), ERROR_ACCESS_DENIED);
    const card::OpenedDevice noDrive = writer.openDevice("Q", AccessMode::Read);
    EXPECT_EQ(noDrive.failure(), card::OpenFailure::NoSuchCard);
    EXPECT_EQ(noDrive.errorNumber(), ERROR_FILE_NOT_FOUND);
}

// The played-back disk holds the backend to Windows' rules, so that every
// test here proves them: no write through the disk into a volume whose file
// system is mounted (error 5), and, past the cache, no request from memory
// that is not aligned to the sector (error 87), which the backend never
// makes even when its caller's memory is so.
TEST_F(CardDisk, TheDiskRefusesWhatWindowsRefuses) {
    std::vector<std::uint8_t> memory(3 * kMiB, 0xa5);
    // 8 bytes past a sector's alignment.
    const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
    const std::size_t skip = (kBlockSize + 8 - address % kBlockSize) % kBlockSize;
    const std::span<const std::uint8_t> unaligned(memory.data() + skip, kMiB);
    {
        card::Opened<card::WindowsDeviceHandle> disk = system->openDevice("\\\\.\\PhysicalDrive1", AccessMode::Write);
        ASSERT_TRUE(disk);
        EXPECT_EQ(disk->writeAt(4 * kMiB, unaligned.first(kBlockSize)).errorNumber, ERROR_ACCESS_DENIED)
            << "into the first volume, mounted";
        EXPECT_EQ(disk->writeAt(7 * kMiB, unaligned.first(kBlockSize)).errorNumber, ERROR_ACCESS_DENIED)
            << "into the second volume, mounted";
        const card::BlockWrite outside = disk->writeAt(0, unaligned);
        EXPECT_TRUE(outside.ok) << "the partition table lies in no volume; error " << outside.errorNumber;
    }
    EXPECT_TRUE(std::equal(before.begin() + 4 * kMiB, before.end(), cardtest::readWholeFile(cardPath).begin() + 4 * kMiB))
        << "the volumes' blocks untouched";

    const card::TakenVolumes taken = take();
    ASSERT_TRUE(taken.taken);
    card::Opened<card::WindowsDeviceHandle> disk = system->openDevice("\\\\.\\PhysicalDrive1", AccessMode::Write);
    ASSERT_TRUE(disk);
    const card::BlockWrite intoTaken = disk->writeAt(4 * kMiB, unaligned);
    EXPECT_TRUE(intoTaken.ok) << "locked and dismounted; error " << intoTaken.errorNumber;
    const std::vector<std::uint8_t> card = cardtest::readWholeFile(cardPath);
    EXPECT_TRUE(std::equal(unaligned.begin(), unaligned.end(), card.begin()));
    EXPECT_TRUE(std::equal(unaligned.begin(), unaligned.end(), card.begin() + 4 * kMiB));
}

// A card volume whose driver tells no stretches is placed by its disk's
// number and taken with the others.
TEST_F(CardDisk, AVolumeWithoutStretchesIsPlacedByItsDisksNumber) {
    PlayedVolume& second = volume("card-2");
    second.extents = {{}, ERROR_INVALID_FUNCTION};
    second.deviceNumber = card::DeviceNumber{FILE_DEVICE_DISK, 1};
    volume("system").extents = {{}, ERROR_INVALID_FUNCTION};
    volume("system").deviceNumber = card::DeviceNumber{FILE_DEVICE_DISK, 0};
    const card::TakenVolumes taken = take();
    ASSERT_TRUE(taken.taken);
    EXPECT_EQ(cardtest::callsOf(system->calls, {"lock", "dismount"}),
              (Calls{"lock \\\\?\\Volume{card-1}", "lock \\\\?\\Volume{card-2}",
                     "dismount \\\\?\\Volume{card-1}", "dismount \\\\?\\Volume{card-2}"}));
}

} // namespace
