// The Windows backend's own parts of a write and of the drive descriptions,
// through the real system calls where a file can stand in: which failed locks
// are worth another try, the lock on a handle that is no volume, writes
// travelling in requests of any size, and the storage descriptor's strings.

#include "core/card/windows/WindowsDriveDescription.h"
#include "core/card/windows/WindowsVolumeBackend.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"
#include "tests/windows/FileBackedVolume.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using card::AccessMode;
using card::kBlockSize;
using card::LockAttempt;

TEST(LockAttemptAfter, RetriesOnlyWhileOthersHoldTheVolume) {
    const std::vector<std::pair<DWORD, LockAttempt>> table{
        {ERROR_ACCESS_DENIED, LockAttempt::Busy},      {ERROR_SHARING_VIOLATION, LockAttempt::Busy},
        {ERROR_LOCK_VIOLATION, LockAttempt::Busy},     {ERROR_BUSY, LockAttempt::Busy},
        {ERROR_INVALID_FUNCTION, LockAttempt::Refused}, {ERROR_INVALID_PARAMETER, LockAttempt::Refused},
        {ERROR_NOT_READY, LockAttempt::Refused},        {ERROR_NOT_SUPPORTED, LockAttempt::Refused}};
    for (const auto& [error, attempt] : table) EXPECT_EQ(card::lockAttemptAfter(error), attempt) << error;
}

class FileVolumeWrite : public testing::Test {
protected:
    cardtest::TempDir dir;
    std::string cardPath = dir.file("card.bin");
};

// A handle that is no volume cannot be taken: the write must not go ahead as
// if the card were locked. (Wine answers the lock of anything with success
// and refuses the dismount of what is not a block device.)
TEST_F(FileVolumeWrite, AHandleThatIsNoVolumeIsNotTaken) {
    const std::vector<std::uint8_t> before(4 * kBlockSize, 0x11);
    cardtest::writeWholeFile(cardPath, before);
    auto device = card::openRawDevice(cardPath, AccessMode::Write).take();
    ASSERT_TRUE(device);
    std::vector<std::chrono::milliseconds> paused;
    const card::LockRetrySchedule shortSchedule{std::chrono::milliseconds{1}, std::chrono::milliseconds{2},
                                                std::chrono::milliseconds{10}};
    EXPECT_NE(device->takeVolume(shortSchedule, [&](std::chrono::milliseconds p) { paused.push_back(p); }), 0);
    device.reset();
    EXPECT_TRUE(cardtest::nothingHoldsOpen(cardPath));
    EXPECT_EQ(cardtest::readWholeFile(cardPath), before);
}

// Requests of any size: the blocks land in order from the first byte,
// the card's first request among them.
TEST_F(FileVolumeWrite, RequestsOfAnySizeKeepTheBlocksInOrder) {
    for (const std::size_t request : {kBlockSize, 3 * kBlockSize, card::kRequestBytes}) {
        cardtest::writeWholeFile(cardPath, std::vector<std::uint8_t>(2100 * kBlockSize, 0));
        const auto blocks = cardtest::patternBlocks(2050, static_cast<std::uint32_t>(request));
        {
            auto device = card::openRawDevice(cardPath, AccessMode::Write, request).take();
            ASSERT_TRUE(device);
            for (const auto& block : blocks) ASSERT_TRUE(device->writeBlock(block).ok) << request;
            ASSERT_EQ(device->flushToMedium(), 0);
        }
        std::vector<std::uint8_t> expected;
        for (const auto& block : blocks) expected.insert(expected.end(), block.begin(), block.end());
        expected.resize(2100 * kBlockSize, 0);
        EXPECT_EQ(cardtest::readWholeFile(cardPath), expected) << request;
    }
}

// The property query's answer: a STORAGE_DEVICE_DESCRIPTOR, its strings
// behind it at the offsets it names.
std::vector<std::uint8_t> descriptorWith(const char* vendor, const char* product, std::size_t cutTo = 0) {
    std::vector<std::uint8_t> bytes(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
    STORAGE_DEVICE_DESCRIPTOR head{};
    head.Version = sizeof head;
    const auto append = [&](const char* text) -> DWORD {
        if (!text) return 0;
        const DWORD at = static_cast<DWORD>(bytes.size());
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return at;
    };
    head.VendorIdOffset = append(vendor);
    head.ProductIdOffset = append(product);
    head.Size = static_cast<DWORD>(bytes.size());
    std::memcpy(bytes.data(), &head, sizeof head);
    if (cutTo != 0) bytes.resize(cutTo);
    return bytes;
}

TEST(StorageMakeOf, ReadsVendorAndProductAtTheirOffsets) {
    struct Case {
        std::vector<std::uint8_t> descriptor;
        std::string vendor;
        std::string product;
    };
    const std::vector<Case> table{
        {descriptorWith("Generic ", "STORAGE DEVICE  "), "Generic", "STORAGE DEVICE"},
        {descriptorWith(nullptr, "Card Reader"), "", "Card Reader"},
        {descriptorWith("Generic", nullptr), "Generic", ""},
        {descriptorWith("    ", "SD/MMC"), "", "SD/MMC"},
        // An answer cut short: a string without its end, a string beyond it.
        {descriptorWith("Generic", "SD/MMC", sizeof(STORAGE_DEVICE_DESCRIPTOR) + 8 + 3), "Generic", "SD/"},
        {descriptorWith("Generic", "SD/MMC", sizeof(STORAGE_DEVICE_DESCRIPTOR)), "", ""},
        {descriptorWith("Generic", "SD/MMC", 14), "", ""},
        {{}, "", ""},
    };
    for (const Case& c : table) {
        const card::StorageMake make = card::storageMakeOf(c.descriptor);
        EXPECT_EQ(make.vendor, c.vendor);
        EXPECT_EQ(make.product, c.product);
    }
}

TEST(DescribeRemovableDrive, LettersWithoutARemovableDriveHaveNoLine) {
    // C: is the prefix's (or the system's) fixed disk; a letter without any
    // drive has no line either.
    EXPECT_FALSE(card::describeRemovableDrive('C'));
    if (::GetDriveTypeW(L"Q:\\") == DRIVE_NO_ROOT_DIR) {
        EXPECT_FALSE(card::describeRemovableDrive('Q'));
    }
}

} // namespace
