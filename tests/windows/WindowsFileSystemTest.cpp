// The file services with names outside the ANSI code page: every call must
// reach the file under its real name, which the checks look up through the
// standard library's own wide-character path handling.

#include "core/system/FileSystem.h"
#include "core/system/PendingFile.h"
#include "core/system/windows/LongPaths.h"
#include "core/system/windows/ReparsePoints.h"
#include "tests/support/DeviceTestsRequired.h"
#include "tests/support/TempDir.h"
#include "tests/windows/FileAttributes.h"
#include "tests/windows/WideNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cardtest::utf8Path;

class WideNamedFiles : public testing::Test {
protected:
    // A name the ANSI code page can spell would be reached by a narrow call
    // as well, and no test here could tell it from a wide one: each skips
    // with the reason then. CI (CARD_REQUIRE_DEVICE_TESTS) runs under Wine's
    // Western code page, which has no spelling for it, so there it fails.
    void SetUp() override {
        if (cardtest::lacksAnsiSpelling(image.filename())) return;
        const char* reason = "this system's ANSI code page spells the name, so narrow calls cannot be told apart";
        if (cardtest::deviceTestsRequired()) FAIL() << reason;
        GTEST_SKIP() << reason;
    }

    cardtest::TempDir dir;
    fs::path image = dir.path() / fs::path(cardtest::kWideImageName);
    std::vector<std::uint8_t> contents{0x76, 0x0d, 0x00, 0x00, 0xa4, 0x08, 0x00, 0x00, 0xc3, 0xa9};
};

TEST_F(WideNamedFiles, StreamWritesAndReadsUnderTheRealName) {
    card::FileStream out = card::openStream(utf8Path(image), "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite(contents.data(), 1, contents.size(), out.get()), contents.size());
    EXPECT_TRUE(card::closeDurably(out));
    EXPECT_FALSE(out);

    ASSERT_TRUE(fs::exists(image));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(cardtest::readWholeFile(image), contents);

    card::FileStream in = card::openStream(utf8Path(image), "rb");
    ASSERT_TRUE(in);
    std::vector<std::uint8_t> back(contents.size() + 1);
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), in.get()), contents.size());
    back.pop_back();
    EXPECT_EQ(back, contents);
}

TEST_F(WideNamedFiles, StreamsDoNotOpenWhatCannotBe) {
    EXPECT_FALSE(card::openStream(utf8Path(image), "rb")) << "no such file";
    EXPECT_FALSE(card::openStream(utf8Path(dir.path() / u8"卡" / u8"é.Kelpt"), "wb")) << "no such folder";
    EXPECT_FALSE(card::openStream(utf8Path(dir.path()) + "\\bad\xff\xfe.Kelpt", "wb")) << "not UTF-8";
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(WideNamedFiles, ClosingNoStreamFails) {
    card::FileStream none;
    EXPECT_FALSE(card::closeDurably(none));
}

TEST_F(WideNamedFiles, OnlyAFileCountsAsExisting) {
    const fs::path folder = dir.path() / u8"卡é-folder";
    fs::create_directory(folder);
    cardtest::writeWholeFile(image, contents);

    EXPECT_TRUE(card::isExistingFile(utf8Path(image)));
    EXPECT_FALSE(card::isExistingFile(utf8Path(folder)));
    EXPECT_FALSE(card::isExistingFile(utf8Path(dir.path() / u8"卡é.Kelpt_t")));
    EXPECT_FALSE(card::isExistingFile(utf8Path(dir.path() / u8"卡*"))) << "a pattern names no file";
    EXPECT_FALSE(card::isExistingFile(""));
}

TEST_F(WideNamedFiles, DeleteRemovesTheFileOnce) {
    cardtest::writeWholeFile(image, contents);
    EXPECT_TRUE(card::deleteFile(utf8Path(image)));
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(card::deleteFile(utf8Path(image)));
}

TEST_F(WideNamedFiles, RenameMovesToAFreeName) {
    const fs::path target = dir.path() / u8"卡é.Kelpt_t";
    cardtest::writeWholeFile(image, contents);

    EXPECT_TRUE(card::renameWithoutReplacing(utf8Path(image), utf8Path(target)));
    EXPECT_FALSE(fs::exists(image));
    EXPECT_EQ(cardtest::readWholeFile(target), contents);
}

TEST_F(WideNamedFiles, RenameNeverReplaces) {
    const fs::path target = dir.path() / u8"卡é.Kelpt_t";
    const std::vector<std::uint8_t> older{1, 2, 3};
    cardtest::writeWholeFile(image, contents);
    cardtest::writeWholeFile(target, older);

    EXPECT_FALSE(card::renameWithoutReplacing(utf8Path(image), utf8Path(target)));
    EXPECT_EQ(cardtest::readWholeFile(image), contents);
    EXPECT_EQ(cardtest::readWholeFile(target), older);
}

// The file made out of sight is hidden until it is whole; once named, as
// the dump names its image and a conversion or a checksum file replaces what
// had the name, it shows in Explorer and the file dialogs like any file.
TEST(PendingFileOnWindows, NamedFileIsNotHidden) {
    using Naming = card::PendingFile::Naming;
    struct Case {
        const char* name;
        bool fileThere;
        Naming naming;
    };
    const Case cases[] = {
        {"free name", false, Naming::WithoutReplacing},
        {"free name, replacing", false, Naming::Replacing},
        {"file there, replacing", true, Naming::Replacing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cardtest::TempDir dir;
        if (!cardtest::folderKeepsHiddenMark(dir.path())) {
            const char* reason = "the temporary folder keeps no hidden mark (no extended attributes under Wine)";
            if (cardtest::deviceTestsRequired()) FAIL() << reason;
            GTEST_SKIP() << reason;
        }
        const fs::path image = dir.path() / fs::path(cardtest::kWideImageName);
        if (c.fileThere) cardtest::writeWholeFile(image, {1, 2, 3});
        std::optional<card::PendingFile> file = card::PendingFile::createFor(utf8Path(image)).file;
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite("whole", 1, 5, file->stream()), 5u);
        ASSERT_TRUE(file->makeDurable().ok());
        ASSERT_TRUE(file->putUnderName(c.naming).ok());
        EXPECT_FALSE(cardtest::isHiddenFile(image));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// Files where people keep them are reparse points too, and open for writing;
// only a name that leads elsewhere is refused. The tags are the values that
// Microsoft documents for each kind (Wine makes none of these files).
TEST(ReparsePoints, OnlyNamesThatLeadElsewhereAreRefusedForWriting) {
    struct Case {
        const char* name;
        unsigned long tag;
        bool writable;
    };
    const Case cases[] = {
        {"symbolic link", 0xA000000C, false},
        {"junction or mount point", 0xA0000003, false},
        {"symbolic link made by WSL", 0xA000001D, false},
        {"OneDrive placeholder", 0x9000001A, true},
        {"OneDrive placeholder, another provider's tag", 0x9000601A, true},
        {"deduplicated file", 0x80000013, true},
        {"file compressed by the system (WOF)", 0x80000017, true},
        {"no reparse point", 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(card::mayWriteAtReparsePoint(c.tag), c.writable) << c.name;
}

// Windows refuses a path of MAX_PATH characters or more unless it is in the
// extended form, which it takes as it is: a long path is given that form
// once made whole, so that the names built beside a long image name open.
TEST(LongPaths, ALongPathIsMadeWholeAndExtended) {
    const std::wstring deep = std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b') + L"\\card.Kelpt";
    struct Case {
        const char* name;
        std::wstring whole;
        std::wstring expected;
    };
    const std::vector<Case> cases{
        {"short", L"C:\\cards\\card.Kelpt", L"C:\\cards\\card.Kelpt"},
        {"long, on a drive", L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {"long, on a share", L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
        {"long, extended already", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {"long, a device", L"\\\\.\\" + deep, L"\\\\.\\" + deep},
    };
    for (const Case& c : cases) EXPECT_EQ(card::withLongPathForm(c.whole), c.expected) << c.name;

    // The extended form takes "/" and ".." as names: they are resolved first.
    const std::string given = "C:/cards/../" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/card.Kelpt";
    EXPECT_EQ(card::systemPathOf(given), L"\\\\?\\C:\\" + deep);
    EXPECT_EQ(card::systemPathOf("C:/cards/card.Kelpt"), L"C:/cards/card.Kelpt") << "a short path goes as given";
}

} // namespace
