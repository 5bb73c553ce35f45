// The Windows backend's own calls: opening by device path, the geometry query,
// and 512-byte blocks read and written through a handle to an ordinary file.

#include "core/card/CardVolume.h"
#include "core/card/windows/WindowsVolumeBackend.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"
#include "tests/support/TempDir.h"
#include "tests/windows/FileBackedVolume.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using card::AccessMode;
using card::BlockRead;
using card::kBlockSize;

// Joins the blocks into one byte run, then appends tail bytes of 0x5a to give a file that does not
// end on a block boundary. For example, three blocks with tail 100 give 3 * kBlockSize + 100
// bytes.
std::vector<std::uint8_t> bytesOf(const std::vector<card::Block>& blocks, std::size_t tail = 0) {
    std::vector<std::uint8_t> bytes;
    for (const auto& block : blocks) bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.insert(bytes.end(), tail, 0x5a);
    return bytes;
}

// GetLogicalDrives sets bit 0 for A:, so letter - 'A' is the letter's bit. 'E', for example, tests
// bit 4. The letter must be an uppercase A to Z.
bool driveExists(char letter) { return (::GetLogicalDrives() & (1u << (letter - 'A'))) != 0; }

// The text is put between the device prefix and a colon unchecked. An empty or two-letter text
// passes through unchanged.
TEST(WindowsDevicePath, IsPrefixDriveTextAndColon) {
    EXPECT_EQ(card::devicePathFor("F"), "\\\\.\\F:");
    EXPECT_EQ(card::devicePathFor(""), "\\\\.\\:");
    EXPECT_EQ(card::devicePathFor("EF"), "\\\\.\\EF:");
}

// The drive text handed to the backend and the access mode it is opened for.
struct DriveCase {
    std::string driveText;
    AccessMode mode;
};

// Lets gtest name each parameter in failure output by its text and mode, instead of dumping its
// bytes.
void PrintTo(const DriveCase& drive, std::ostream* out) {
    *out << '"' << drive.driveText << "\" for " << (drive.mode == AccessMode::Read ? "reading" : "writing");
}

class AbsentDrive : public testing::TestWithParam<DriveCase> {};

// The last letter that names no drive on this system.
char letterWithoutDrive() {
    // Scans down from Z and stops at E, so A to D are never chosen. It returns '\0' when every
    // letter in that range names a drive.
    for (char letter = 'Z'; letter >= 'E'; --letter)
        if (!driveExists(letter)) return letter;
    return '\0';
}

// "?" in a case's text stands for a letter that names no drive here.
TEST_P(AbsentDrive, ReportsDriveOpenErrorOnly) {
    const char absent = letterWithoutDrive();
    ASSERT_NE(absent, '\0') << "every letter from E to Z names a drive here";
    std::string driveText = GetParam().driveText;
    std::replace(driveText.begin(), driveText.end(), '?', absent);
    card::WindowsVolumeBackend backend;
    cardtest::RecordingMessageSink sink;

    // Whatever the text, the only outcome is one open-error message. No geometry or media message
    // may follow.
    EXPECT_FALSE(cardtest::openAndShow(backend, driveText, GetParam().mode, sink));
    const std::vector<cardtest::ShownMessage> expected{{"MMC drive open error", "ERROR"}};
    EXPECT_EQ(sink.shown, expected);
}

// Cases: an absent letter for each mode, an empty text, and a doubled absent letter.
INSTANTIATE_TEST_SUITE_P(NoSuchVolume, AbsentDrive,
                         testing::Values(DriveCase{"?", AccessMode::Read}, DriveCase{"?", AccessMode::Write},
                                         DriveCase{"", AccessMode::Read}, DriveCase{"??", AccessMode::Write}));

// A card file in a fresh temporary folder, made by makeCard before the backend touches it.
class FileVolume : public testing::Test {
protected:
    cardtest::TempDir dir;
    std::string cardPath = dir.file("card.bin");

    void makeCard(const std::vector<std::uint8_t>& bytes) { cardtest::writeWholeFile(cardPath, bytes); }
};

// The open reaches the ordinary file, but the geometry query has no disk to answer it and fails.
// Its handle must be closed before the next mode is tried.
TEST_F(FileVolume, GeometryQueryOnOrdinaryFileFailsAndClosesTheHandle) {
    makeCard(bytesOf(cardtest::patternBlocks(2)));
    cardtest::FileBackedVolume backend(cardPath);
    for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        cardtest::RecordingMessageSink sink;
        EXPECT_FALSE(cardtest::openAndShow(backend, "E", mode, sink));
        const std::vector<cardtest::ShownMessage> expected{
            {"IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR"}};
        EXPECT_EQ(sink.shown, expected);
        EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath));
    }
}

// The handle lives exactly as long as the device object. While it exists the file is held open,
// and resetting it releases the file.
TEST_F(FileVolume, HandleIsHeldUntilDestroyed) {
    makeCard(bytesOf(cardtest::patternBlocks(1)));
    auto device = card::openRawDevice(cardPath, AccessMode::Read).take();
    ASSERT_TRUE(device);
    EXPECT_FALSE(cardtest::nothingHoldsOpen(cardPath));
    device.reset();
    EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath));
}

// The file was never made. Each open must fail, and must not leave a new file behind.
TEST_F(FileVolume, OpensOnlyWhatExists) {
    for (const AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        EXPECT_FALSE(card::openRawDevice(cardPath, mode));
        EXPECT_FALSE(std::filesystem::exists(cardPath)) << "the open created the file";
    }
}

TEST_F(FileVolume, OpensBesideOthersWhoHoldTheVolume) {
    // Other programs keep a card's volume open for reading and writing; the
    // transfers share it with them.
    makeCard(bytesOf(cardtest::patternBlocks(1)));
    // This handle reads and writes and shares both. A later open succeeds only if it shares read
    // and write too and asks for no access this handle denies.
    const HANDLE other = ::CreateFileA(cardPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(card::openRawDevice(cardPath, AccessMode::Read));
    EXPECT_TRUE(card::openRawDevice(cardPath, AccessMode::Write));
    ::CloseHandle(other);
}

struct ReadCase {
    std::size_t wholeBlocks;
    std::size_t trailingBytes;
};

void PrintTo(const ReadCase& size, std::ostream* out) {
    *out << size.wholeBlocks << " blocks and " << size.trailingBytes << " bytes";
}

// The card-file fixture, run once per ReadCase.
class ReadThroughFile : public FileVolume, public testing::WithParamInterface<ReadCase> {};

// Every whole block is read in order. A short tail is not a block, so the next read reports the
// end, and so does the one after it.
TEST_P(ReadThroughFile, ReadsEveryWholeBlockThenEndOfVolume) {
    const auto blocks = cardtest::patternBlocks(GetParam().wholeBlocks, 7);
    makeCard(bytesOf(blocks, GetParam().trailingBytes));
    auto device = card::openRawDevice(cardPath, AccessMode::Read).take();
    ASSERT_TRUE(device);

    card::Block buffer{};
    for (const auto& expected : blocks) {
        ASSERT_EQ(device->readBlock(buffer).status, BlockRead::Status::Block);
        EXPECT_EQ(buffer, expected);
    }
    EXPECT_EQ(device->readBlock(buffer).status, BlockRead::Status::EndOfVolume);
    EXPECT_EQ(device->readBlock(buffer).status, BlockRead::Status::EndOfVolume);
}

// Cases include an empty file and a file holding only kBlockSize - 1 bytes, which both end at once
// with no block read.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadThroughFile,
                         testing::Values(ReadCase{0, 0}, ReadCase{1, 0}, ReadCase{5, 0}, ReadCase{3, 100},
                                         ReadCase{0, kBlockSize - 1}));

// The inner scope destroys the device before the file is read back, so its handle is closed when
// the bytes are compared.
TEST_F(FileVolume, WritesBlocksInOrderFromTheFirstByteAndFlushes) {
    makeCard(std::vector<std::uint8_t>(3 * kBlockSize, 0));
    const auto blocks = cardtest::patternBlocks(2, 3);
    {
        auto device = card::openRawDevice(cardPath, AccessMode::Write).take();
        ASSERT_TRUE(device);
        for (const auto& block : blocks) {
            const card::BlockWrite written = device->writeBlock(block);
            EXPECT_TRUE(written.ok);
            // A successful write reports error number 0.
            EXPECT_EQ(written.errorNumber, 0);
        }
        EXPECT_EQ(device->flushToMedium(), 0);
    }
    std::vector<std::uint8_t> expected = bytesOf(blocks);
    expected.resize(3 * kBlockSize, 0); // the volume keeps its size; the rest is untouched
    EXPECT_EQ(cardtest::readWholeFile(cardPath), expected);
}

// The blocks wait for their request to fill: a refused request is reported
// by the block that completes it, or by the flush before "done".
TEST_F(FileVolume, WriteThroughReadOnlyHandleGivesTheSystemErrorNumber) {
    // A request of four blocks, with a card two requests long.
    constexpr std::size_t kRequestBlocks = 4;
    makeCard(std::vector<std::uint8_t>(2 * kRequestBlocks * kBlockSize, 0));
    const HANDLE readOnly = ::CreateFileA(cardPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    // The handle is built directly around a handle opened for reading only, with a request size of
    // four blocks in bytes.
    card::WindowsDeviceHandle device(readOnly, kRequestBlocks * kBlockSize);

    // The first request is sent as its last block arrives; a part request
    // waits for the flush.
    for (std::size_t b = 0; b < kRequestBlocks - 1; ++b) ASSERT_TRUE(device.writeBlock(cardtest::patternBlock(1)).ok);
    // The fourth block completes the request. Only now is it sent, and the system refuses it. The
    // fifth block starts a new request and succeeds, because it is only held. The flush sends that
    // partial request and gets the same refusal. The card keeps its zeros.
    const card::BlockWrite written = device.writeBlock(cardtest::patternBlock(1));
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.errorNumber, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(device.writeBlock(cardtest::patternBlock(1)).ok);
    EXPECT_EQ(device.flushToMedium(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(cardtest::readWholeFile(cardPath), std::vector<std::uint8_t>(2 * kRequestBlocks * kBlockSize, 0));
}

// A refused read must come back as an Error with the system's number. Reporting it as the end of
// the volume would cut the dump short.
TEST_F(FileVolume, ReadThroughWriteOnlyHandleIsAnErrorNotTheEnd) {
    makeCard(bytesOf(cardtest::patternBlocks(2)));
    auto device = cardtest::openWriteOnly(cardPath);
    ASSERT_TRUE(device);

    card::Block buffer{};
    const BlockRead read = device->readBlock(buffer);
    EXPECT_EQ(read.status, BlockRead::Status::Error);
    EXPECT_EQ(read.errorNumber, ERROR_ACCESS_DENIED);
}

// Unbuffered reads of an ordinary file want whole sectors at sector-aligned
// places in sector-aligned memory, as a volume's do: 4 KiB pieces satisfy any
// sector size.
struct alignas(card::kReadBackAlignment) ReadBackBuffer {
    // 16 blocks, which is 8 KiB with 512-byte blocks, so two of the 4 KiB pieces.
    std::array<std::uint8_t, 16 * kBlockSize> bytes{};
};

// A 24-block card of 0x5a. Sixteen blocks are written and flushed, then read back through the
// whole buffer.
TEST_F(FileVolume, WriteHandleReadsTheWrittenBlocksBackWithoutMovingItsPosition) {
    const std::vector<std::uint8_t> before(24 * kBlockSize, 0x5a);
    makeCard(before);
    const auto blocks = cardtest::patternBlocks(17, 4);
    auto device = card::openRawDevice(cardPath, AccessMode::Write).take();
    ASSERT_TRUE(device);
    for (std::size_t b = 0; b < 16; ++b) ASSERT_TRUE(device->writeBlock(blocks[b]).ok);
    ASSERT_EQ(device->flushToMedium(), 0);

    // Held on the heap; since C++17, new honours the type's over-alignment.
    const auto buffer = std::make_unique<ReadBackBuffer>();
    ASSERT_EQ(device->readBack(0, buffer->bytes).status, BlockRead::Status::Block);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->bytes.begin(), buffer->bytes.end()),
              bytesOf({blocks.begin(), blocks.begin() + 16}));
    // The next write lands behind the last one, not where the read back ended.
    ASSERT_TRUE(device->writeBlock(blocks[16]).ok);
    ASSERT_EQ(device->flushToMedium(), 0);
    // Reading back blocks 8 to 15 must return exactly the blocks written there.
    ASSERT_EQ(device->readBack(8 * kBlockSize, std::span(buffer->bytes).first(8 * kBlockSize)).status,
              BlockRead::Status::Block);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->bytes.begin(), buffer->bytes.begin() + 8 * kBlockSize),
              bytesOf({blocks.begin() + 8, blocks.begin() + 16}));
    ASSERT_EQ(device->readBack(16 * kBlockSize, std::span(buffer->bytes).first(8 * kBlockSize)).status,
              BlockRead::Status::Block);
    // Block 16 must land right after block 15. Only its first block is compared; the rest of this
    // piece is still 0x5a.
    EXPECT_TRUE(std::equal(blocks[16].begin(), blocks[16].end(), buffer->bytes.begin()));
    // Beyond the volume's end there is nothing to read back.
    EXPECT_EQ(device->readBack(24 * kBlockSize, buffer->bytes).status, BlockRead::Status::EndOfVolume);
    // Sixteen blocks from block 16 would run past block 24. A read back that does not fit reports
    // the end rather than a part.
    EXPECT_EQ(device->readBack(16 * kBlockSize, buffer->bytes).status, BlockRead::Status::EndOfVolume);
    device.reset();
    // Destroying the device must also close the other handle it opened for reading back.
    EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath)) << "the second handle was left open";
}

// The system's media types as the geometry query reports them; only
// removable media lets a transfer go ahead.
class MediaType : public testing::TestWithParam<MEDIA_TYPE> {};

// The failed read's error, its position, the volume's length when known, and whether that failure
// counts as the end.
struct ReadFailure {
    const char* name;
    DWORD error;
    std::optional<std::uint64_t> position;
    std::optional<std::uint64_t> length;
    bool endOfVolume;
    friend std::ostream& operator<<(std::ostream& out, const ReadFailure& f) { return out << f.name; }
};

class ReadFailureKind : public ::testing::TestWithParam<ReadFailure> {};

// A sector that cannot be found in the middle of a damaged card, or a card
// pulled from its reader, must not pass for the card's end: the image would be
// cut short and still say "done".
TEST_P(ReadFailureKind, TellsTheEndOfTheVolumeFromAReadError) {
    const ReadFailure& f = GetParam();
    // From the cases: the end-of-file and sector-not-found errors count as the end only when the
    // position has reached the length, or when the length is unknown. Any other error never counts
    // as the end.
    EXPECT_EQ(card::readFailureIsEndOfVolume(f.error, f.position, f.length), f.endOfVolume);
}

// The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Errors, ReadFailureKind,
    ::testing::Values(ReadFailure{"HandleEofAtTheEnd", ERROR_HANDLE_EOF, 4096, 4096, true},
                      // A card pulled from its reader, whose length the system set to 0.
                      ReadFailure{"HandleEofInsideTheVolume", ERROR_HANDLE_EOF, 512, 4096, false},
                      ReadFailure{"HandleEofLengthUnknown", ERROR_HANDLE_EOF, 512, std::nullopt, true},
                      ReadFailure{"SectorNotFoundAtTheEnd", ERROR_SECTOR_NOT_FOUND, 4096, 4096, true},
                      ReadFailure{"SectorNotFoundInsideTheVolume", ERROR_SECTOR_NOT_FOUND, 1024, 4096, false},
                      ReadFailure{"SectorNotFoundLengthUnknown", ERROR_SECTOR_NOT_FOUND, 1024, std::nullopt, true},
                      ReadFailure{"CrcError", ERROR_CRC, 4096, 4096, false},
                      ReadFailure{"DeviceNotReady", ERROR_NOT_READY, std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(MediaType, OtherThanRemovableIsRefusedAndClosed) {
    cardtest::FakeVolumeBackend backend;
    // The fake's answer comes from isRemovableMedia, so the real classification of each system
    // value decides the outcome.
    backend.script.removable = card::isRemovableMedia(static_cast<std::int32_t>(GetParam()));
    cardtest::RecordingMessageSink sink;

    const auto volume = cardtest::openAndShow(backend, "E", AccessMode::Write, sink);
    // Removable media opens with no message at all.
    if (GetParam() == RemovableMedia) {
        EXPECT_TRUE(volume);
        EXPECT_TRUE(sink.shown.empty());
        return;
    }
    EXPECT_FALSE(volume);
    const std::vector<cardtest::ShownMessage> expected{
        {"your system does not recognize a removable media at >E", "ERROR"}};
    EXPECT_EQ(sink.shown, expected);
    // A refused volume is closed once, not left open or closed twice.
    EXPECT_EQ(backend.record.closes, 1);
}

// Removable and fixed media, an unknown type, and two floppy types.
INSTANTIATE_TEST_SUITE_P(SystemValues, MediaType,
                         testing::Values(RemovableMedia, FixedMedia, Unknown, F3_1Pt44_512, F3_120M_512));

} // namespace
