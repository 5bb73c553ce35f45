/*
 * Checks how a card volume is opened, used and let go, by driving openAndShow against a
 * FakeVolumeBackend whose script chooses which drive text opens, what the geometry query answers
 * and where reads, writes and the flush fail. The RecordingMessageSink shares the backend's
 * record, so each report is stored with the number of closes made so far. That lets the tests
 * prove a failed check reports first and closes afterwards. Later tests take an opened volume and
 * check three things: error numbers come back unchanged, close runs once however often it is
 * called or moved, and a closed volume answers EBADF.
 */
#include "core/card/CardVolume.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
using card::AccessMode;
using card::BlockRead;
using card::CardVolume;

// Compared as a whole by the defaulted equality, so a test fails if the text, the caption or the
// close count differs; the printer gives gtest a readable value on failure.
struct Report {
    std::string text;
    std::string caption;
    int closesWhenShown; // a report comes before the handle is let go
    friend bool operator==(const Report&, const Report&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Report& r) {
        return out << '"' << r.text << "\" / \"" << r.caption << "\" after " << r.closesWhenShown << " closes";
    }
};

// What the sink was shown, each with the closes before it.
std::vector<Report> reportsOf(const RecordingMessageSink& sink) {
    // Pairs each shown message with the close count at the same index, so the sink's two lists
    // must have equal length.
    std::vector<Report> reports;
    for (std::size_t i = 0; i < sink.shown.size(); ++i)
        reports.push_back({sink.shown[i].text, sink.shown[i].caption, sink.closesWhenShown[i]});
    return reports;
}

struct OpenCase {
    const char* name;
    std::optional<std::string> openingDrive; // nothing: no drive text opens
    std::optional<bool> removable;           // nothing: the geometry query fails
    std::vector<Report> expected;            // empty: the volume opens
    friend std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.name; }
};

class CardVolumeOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CardVolumeOpenTest, ShowsOneReportThenLetsTheHandleGo) {
    const OpenCase& c = GetParam();
    FakeVolumeBackend backend;
    // The fake opens only this drive text; every case asks for G, so the NoSuchDrive case, which
    // scripts E, fails at the open itself.
    backend.script.drive = c.openingDrive;
    backend.script.removable = c.removable;
    RecordingMessageSink sink(backend.record);

    std::optional<CardVolume> volume = openAndShow(backend, "G", AccessMode::Read, sink);

    EXPECT_EQ(reportsOf(sink), c.expected);
    // A volume comes back exactly when the case expects no report, so each failing case both
    // reports and returns nothing.
    EXPECT_EQ(volume.has_value(), c.expected.empty());
    if (volume) {
        EXPECT_TRUE(volume->isOpen());
        EXPECT_EQ(backend.record.closes, 0);
    } else {
        // When the geometry or media check fails, the handle opened for it must be closed again,
        // so the two counts match.
        EXPECT_EQ(backend.record.closes, backend.record.opens) << "a failed check must close what it opened";
    }
}

// Every failing case expects its report, captioned ERROR, while no close has happened yet; the
// media report ends with the asked drive text after '>'.
INSTANTIATE_TEST_SUITE_P(
    Reports, CardVolumeOpenTest,
    ::testing::Values(
        OpenCase{"RemovableOpens", "G", true, {}},
        OpenCase{"NoSuchDrive", "E", true, {{"MMC drive open error", "ERROR", 0}}},
        OpenCase{"GeometryFails", "G", std::nullopt, {{"IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR", 0}}},
        OpenCase{"FixedDisk", "G", false,
                 {{"your system does not recognize a removable media at >G", "ERROR", 0}}},
        OpenCase{"UnknownMedia", "G", false, {{"your system does not recognize a removable media at >G", "ERROR", 0}}},
        OpenCase{"RemovableMinusOne", "G", false,
                 {{"your system does not recognize a removable media at >G", "ERROR", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The drive text goes into the media report unchanged, lower case and trailing space included, so
// nothing trims or upper-cases it first.
TEST(CardVolumeOpen, NotRemovableReportCarriesTheDriveTextVerbatim) {
    FakeVolumeBackend backend;
    backend.script.drive = "f ";
    backend.script.removable = false;
    RecordingMessageSink sink(backend.record);

    EXPECT_FALSE(openAndShow(backend, "f ", AccessMode::Write, sink));
    EXPECT_EQ(reportsOf(sink),
              (std::vector<Report>{{"your system does not recognize a removable media at >f ", "ERROR", 0}}));
}

TEST(CardVolumeOpen, PassesTheAccessModeToThePlatform) {
    // Each mode gets a fresh backend, so lastMode can only come from that mode's own open.
    for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        FakeVolumeBackend backend;
        RecordingMessageSink sink(backend.record);
        ASSERT_TRUE(openAndShow(backend, "E", mode, sink));
        EXPECT_EQ(backend.record.lastMode, mode);
    }
}

TEST(CardVolumeBlocks, PassesErrorNumbersThrough) {
    FakeVolumeBackend backend;
    backend.script.blocks = patternBlocks(4);
    // With four scripted blocks, reads 0 and 1 succeed and the third read fails; failWriteAt of 1
    // likewise lets the first write through and refuses the second, so both counts start at zero.
    backend.script.failReadAt = 2;
    backend.script.readError = 123; // ENOMEDIUM on Linux: the card pulled out
    backend.script.failWriteAt = 1;
    backend.script.writeError = EROFS;
    backend.script.flushError = EIO;
    RecordingMessageSink sink(backend.record);
    std::optional<CardVolume> volume = openAndShow(backend, "E", AccessMode::Read, sink);
    ASSERT_TRUE(volume);

    card::Block buffer{};
    EXPECT_EQ(volume->readNextBlock(buffer).status, BlockRead::Status::Block);
    EXPECT_EQ(buffer, backend.script.blocks[0]);
    EXPECT_EQ(volume->readNextBlock(buffer).status, BlockRead::Status::Block);
    const BlockRead failed = volume->readNextBlock(buffer);
    EXPECT_EQ(failed.status, BlockRead::Status::Error);
    EXPECT_EQ(failed.errorNumber, 123);

    EXPECT_TRUE(volume->writeNextBlock(patternBlock(9)).ok);
    const card::BlockWrite refused = volume->writeNextBlock(patternBlock(10));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorNumber, EROFS);
    EXPECT_EQ(volume->flushToCard(), EIO);
    // Block errors come back to the caller as numbers; none of them is shown to the user.
    EXPECT_TRUE(reportsOf(sink).empty());
}

TEST(CardVolumeClose, ClosesOnceAndRefusesBlocksAfterwards) {
    FakeVolumeBackend backend;
    backend.script.blocks = patternBlocks(2);
    RecordingMessageSink sink(backend.record);
    std::optional<CardVolume> volume = openAndShow(backend, "E", AccessMode::Read, sink);
    ASSERT_TRUE(volume);

    volume->close();
    EXPECT_FALSE(volume->isOpen());
    EXPECT_EQ(backend.record.closes, 1);
    // A second close makes no further platform call, so the count stays at one.
    volume->close();
    EXPECT_EQ(backend.record.closes, 1);

    card::Block buffer{};
    const BlockRead read = volume->readNextBlock(buffer);
    EXPECT_EQ(read.status, BlockRead::Status::Error);
    // Once closed, reads, writes and the flush all answer EBADF.
    EXPECT_EQ(read.errorNumber, EBADF);
    const card::BlockWrite write = volume->writeNextBlock(buffer);
    EXPECT_FALSE(write.ok);
    EXPECT_EQ(write.errorNumber, EBADF);
    EXPECT_EQ(volume->flushToCard(), EBADF);

    // Destroying an already closed volume does not close it again.
    volume.reset();
    EXPECT_EQ(backend.record.closes, 1);
}

TEST(CardVolumeClose, LeavingTheScopeClosesExactlyOnceEvenAfterAMove) {
    FakeVolumeBackend backend;
    RecordingMessageSink sink(backend.record);
    {
        std::optional<CardVolume> volume = openAndShow(backend, "E", AccessMode::Write, sink);
        ASSERT_TRUE(volume);
        // Moving takes the handle along: destroying the moved-from volume must not close it, and
        // the single close happens when moved leaves the scope.
        CardVolume moved = std::move(*volume);
        volume.reset();
        EXPECT_EQ(backend.record.closes, 0);
        EXPECT_TRUE(moved.isOpen());
    }
    EXPECT_EQ(backend.record.closes, 1);
}

} // namespace
