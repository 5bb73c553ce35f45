// Several cards written at once from one reading of the image (SharedImage),
// each card's write in a thread of its own over a scripted volume opened as
// the real backends open a card, its first MiB held back: every card gets the
// image, plain or packed; an image that is not what its .sha256 names is done
// on none of them, whose starts stay blank; a card that fails fails alone.

#include "core/transfer/CardWrite.h"
#include "core/transfer/SharedImage.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/PackedImageFixtures.h"
#include "tests/support/TempDir.h"
#ifndef _WIN32
#include "tests/support/PackedBytes.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace cardtest;
using card::Report;

constexpr std::size_t kCards = 4;

// The write's window as the terminal has it for one of several cards: the
// image confirmed, its .sha256 compared before the question.
class CardWindow final : public card::WriteWindow {
public:
    explicit CardWindow(std::string imagePath) : imagePath_(std::move(imagePath)) {}
    std::string driveText() override { return "E"; }
    std::string confirmedImagePath() override { return imagePath_; }
    bool showOpenDialog() override { return true; }
    bool imageChecksumCheckedBefore() override { return true; }
    void showProgress(const card::TransferProgress&) override {}
    void showWarning(const card::TransferReport& warning) override { warnings.push_back(warning.report); }
    void showOutcome(const card::TransferReport& outcome) override { end = outcome; }

    std::vector<Report> warnings;
    std::optional<card::TransferReport> end;

private:
    std::string imagePath_;
};

struct Cards {
    std::vector<std::unique_ptr<FakeVolumeBackend>> backends;
    std::vector<std::unique_ptr<CardWindow>> windows;
};

// The image at `path` written onto kCards scripted cards of `cardBlocks`
// blocks at once; `script` changes card i's script.
Cards writeAtOnce(const std::string& path, std::size_t cardBlocks, bool digested,
                  const std::function<void(std::size_t, FakeVolumeScript&)>& script = {}) {
    Cards cards;
    for (std::size_t i = 0; i < kCards; ++i) {
        auto backend = std::make_unique<FakeVolumeBackend>();
        backend->script.blocks = patternBlocks(cardBlocks, 90 + static_cast<std::uint32_t>(i));
        backend->script.sizeBlocks = cardBlocks;
        backend->script.startWrittenLast = true;
        if (script) script(i, backend->script);
        cards.backends.push_back(std::move(backend));
        cards.windows.push_back(std::make_unique<CardWindow>(path));
    }
    card::SharedImage image(path, kCards, digested);
    std::vector<std::unique_ptr<card::ImageSupply>> supplies;
    for (std::size_t i = 0; i < kCards; ++i) supplies.push_back(image.supplyFor(i));
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < kCards; ++i) {
            threads.emplace_back([&, i, supply = std::move(supplies[i])] {
                card::runCardWriteFrom(*cards.windows[i], *cards.backends[i], *supply);
            });
        }
    }
    return cards;
}

void writeDigestFile(const std::string& imagePath, const std::string& hexDigest) {
    std::ofstream(imagePath + ".sha256") << hexDigest << "  " << std::filesystem::path(imagePath).filename().string()
                                         << "\n";
}

#ifndef _WIN32
std::string sha256sumOf(const std::string& path) {
    const std::string out = path + ".sum";
    EXPECT_EQ(std::system(("sha256sum '" + path + "' | cut -c1-64 > '" + out + "'").c_str()), 0);
    std::string digest;
    std::ifstream(out) >> digest;
    return digest;
}
#endif

// Whether the card holds `blocks` from its first block on.
bool holds(const FakeVolumeRecord& card, const std::vector<card::Block>& blocks) {
    return card.kept.size() >= blocks.size() && std::equal(blocks.begin(), blocks.end(), card.kept.begin());
}

bool startIsBlank(const FakeVolumeRecord& card) {
    constexpr std::size_t kStartBlocks = 2048;
    const auto blank = [](const card::Block& block) { return block == card::Block{}; };
    return card.kept.size() >= kStartBlocks && std::all_of(card.kept.begin(), card.kept.begin() + kStartBlocks, blank);
}

// An image file as a row makes it: the plain image of 40000 blocks (20 MiB,
// more than the pieces a card may run ahead of another), packed by a tool
// where one is given; or, where the tools are not (Windows), the 20-block
// image of the fixtures as the tools packed it.
struct Packing {
    const char* name;
    const char* command = nullptr;                       // the tool that packs the plain image
    const std::vector<std::uint8_t>* fixture = nullptr;  // the fixture's bytes instead
    // The file's SHA-256, as sha256sum gives it (checked against it where it is there).
    const char* sha256 = nullptr;
};

void PrintTo(const Packing& packing, std::ostream* out) { *out << packing.name; }

constexpr const char* kPlainImageSha256 = "0b913d99935ae97bacf21cb8e90237227c18ae52f4eaaf285791e412412cf455";

std::vector<card::Block> fixtureBlocks() {
    std::vector<card::Block> blocks;
    for (int b = 0; b < kFixtureBlocks; ++b) blocks.push_back(fixtureBlock(b));
    return blocks;
}

class SharedImageWriteTest : public ::testing::TestWithParam<Packing> {
protected:
    std::vector<card::Block> blocks = GetParam().fixture ? fixtureBlocks() : patternBlocks(40000, 7);
    TempDir dir;

    std::string imageFile() {
        const Packing& packing = GetParam();
        const bool packed = packing.command || packing.fixture;
        const std::string path = dir.file(std::string("card.Kelpt") + (packed ? ".packed" : ""));
        if (packing.fixture) {
            writeWholeFile(path, *packing.fixture);
            return path;
        }
        const std::vector<std::uint8_t> plain = imageFileOf(blocks);
#ifdef _WIN32
        writeWholeFile(path, plain);
#else
        writeWholeFile(path, packing.command ? packedBy(packing.command, plain) : plain);
#endif
        return path;
    }

    // The digest sha256sum gives the file: the row's, where it has one (and
    // sha256sum agrees, where it is there).
    std::string digestOf([[maybe_unused]] const std::string& path) {
#ifdef _WIN32
        return GetParam().sha256;
#else
        const std::string digest = sha256sumOf(path);
        if (GetParam().sha256) {
            EXPECT_EQ(digest, GetParam().sha256) << "the row's digest is not the file's";
        }
        return digest;
#endif
    }
};

// Cards that fail beside one that does not, over the large image alone.
using SharedImageFailingCardTest = SharedImageWriteTest;

// The bytes read are compared with the .sha256 once they are all read, after
// the blocks beyond the card's start were written: a mismatch leaves every
// card with its start blank, and nothing read back.
TEST_P(SharedImageWriteTest, EveryCardHoldsTheImageItsSha256NamesAndNoCardAnother) {
    const std::string path = imageFile();
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "the image its .sha256 names" : "another image than its .sha256 names");
        writeDigestFile(path, named ? digestOf(path) : std::string(64, 'a'));

        const Cards cards = writeAtOnce(path, 41000, true);

        for (std::size_t i = 0; i < kCards; ++i) {
            SCOPED_TRACE("card " + std::to_string(i));
            ASSERT_TRUE(cards.windows[i]->end);
            const FakeVolumeRecord& card = cards.backends[i]->record;
            if (named) {
                EXPECT_EQ(cards.windows[i]->end->report, Report::CardDone);
                EXPECT_TRUE(holds(card, blocks));
                continue;
            }
            EXPECT_EQ(cards.windows[i]->end->report, Report::ChecksumMismatch);
            // Blanked before the first block beyond it; an image within it
            // never reached the card.
            const bool beyondTheStart = blocks.size() > 2048;
            if (beyondTheStart) EXPECT_TRUE(startIsBlank(card)) << "a card of another image holds a start that mounts";
            else EXPECT_TRUE(card.kept.empty()) << "a card of another image was written";
            EXPECT_EQ(card.writeAtCalls, beyondTheStart ? 1 : 0) << "the image's start was written";
            EXPECT_TRUE(card.readBacks.empty()) << "a card of another image was read back";
        }
    }
}

// One card refuses a write halfway, another is found different when read
// back (it loses what is written from block 30000 on; the block is looked
// for in the image read again, its first pieces long gone), a third does not
// open and never takes the image: each ends with its own report and its own
// block, and holds the others back no longer; the fourth holds the image.
TEST_P(SharedImageFailingCardTest, ACardThatFailsFailsAlone) {
    const std::string path = imageFile();

    const Cards cards = writeAtOnce(path, 41000, false, [](std::size_t i, FakeVolumeScript& script) {
        if (i == 0) script.failWriteAt = 20000;
        if (i == 1) script.dropWritesFrom = 30000;
        if (i == 3) script.drive = "Q";
    });

    for (const auto& window : cards.windows) ASSERT_TRUE(window->end);
    EXPECT_EQ(cards.windows[0]->end->report, Report::CardWriteError);
    EXPECT_EQ(cards.windows[0]->end->block, 20000);
    EXPECT_EQ(cards.windows[1]->end->report, Report::CardDiffers);
    EXPECT_EQ(cards.windows[1]->end->block, 30000);
    EXPECT_EQ(cards.windows[2]->end->report, Report::CardDone);
    EXPECT_TRUE(holds(cards.backends[2]->record, blocks));
    for (const std::size_t failed : {0, 1}) EXPECT_TRUE(startIsBlank(cards.backends[failed]->record)) << failed;
    EXPECT_EQ(cards.windows[3]->end->report, Report::DriveOpenError);
}

const Packing kPlain{"plain", nullptr, nullptr, kPlainImageSha256};
const Packing kFixtures[] = {
    {"zstdFixture", nullptr, &kZstdCheckedFixture, "b3bfacbb7ee5a59d0a5382ef38af0e3a6e358726218f84338be6625607f41c4f"},
    {"xzFixture", nullptr, &kXzFixture, "3a1be76517651045888bab12485f5970a6f0fd4c9a562054bdfc0ecec3cea975"},
    {"gzipFixture", nullptr, &kGzipFixture, "d7c01416c18cc06090d50be6ae7459b37e3e77afb43492ca139c462b37b9a564"}};
const auto rowName = [](const auto& info) { return std::string(info.param.name); };

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Packings, SharedImageWriteTest,
                         ::testing::Values(kPlain, kFixtures[0], kFixtures[1], kFixtures[2]), rowName);
INSTANTIATE_TEST_SUITE_P(Packings, SharedImageFailingCardTest, ::testing::Values(kPlain), rowName);
#else
const Packing kByTools[] = {{"zstd", "zstd -q -c"}, {"xz", "xz -c -0"}, {"gzip", "gzip -c -1"}};
INSTANTIATE_TEST_SUITE_P(Packings, SharedImageWriteTest,
                         ::testing::Values(kPlain, kByTools[0], kByTools[1], kByTools[2], kFixtures[0], kFixtures[1],
                                           kFixtures[2]),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Packings, SharedImageFailingCardTest,
                         ::testing::Values(kPlain, kByTools[0], kByTools[1], kByTools[2]), rowName);
#endif

} // namespace
