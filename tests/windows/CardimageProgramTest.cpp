// cardimage.exe itself, started as a console program is (CreateProcessW):
// an image name outside the ANSI code page arrives as typed and comes out as
// UTF-8 to a pipe, and as the characters themselves to a console, whatever
// its code page.

#include "tests/support/DeviceTestsRequired.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"
#include "tests/windows/FileAttributes.h"
#include "tests/windows/WideNames.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::wstring cardimageExe() {
    std::wstring path = L"Z:" + fs::path(CARD_CARDIMAGE_EXE).wstring();
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// Runs cardimage with `arguments` (one command line, quoted as needed), its
// standard output and error into `output`, and returns its exit code.
std::optional<DWORD> runCardimage(const std::wstring& arguments, HANDLE output) {
    std::wstring commandLine = L"\"" + cardimageExe() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        return std::nullopt;
    const Handle process(started.hProcess);
    ::CloseHandle(started.hThread);
    if (::WaitForSingleObject(process.get(), 60'000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

class CardimageProgram : public testing::Test {
protected:
    void SetUp() override {
        if (cardtest::lacksAnsiSpelling(image.filename())) {
            cardtest::writeWholeFile(image, cardtest::imageFileOf(cardtest::patternBlocks(2)));
            return;
        }
        const char* reason = "this system's ANSI code page spells the name, so a narrow command line cannot be told apart";
        if (cardtest::deviceTestsRequired()) FAIL() << reason;
        GTEST_SKIP() << reason;
    }

    cardtest::TempDir dir;
    fs::path image = dir.path() / fs::path(cardtest::kWideImageName);
    std::string expectedLine = "image:    " + cardtest::utf8Path(image) + " (1032 bytes)";
};

TEST_F(CardimageProgram, TakesAWideNameAndWritesItAsUtf8ToAPipe) {
    const fs::path outputPath = dir.path() / L"output.txt";
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const Handle output(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(runCardimage(L"info \"" + image.wstring() + L"\"", output.get()), 0u);
    }
    const std::vector<std::uint8_t> bytes = cardtest::readWholeFile(outputPath);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, expectedLine.size()), expectedLine);
}

// A console shows what it is given in UTF-16 as it is; the same text as
// UTF-8 bytes would be read in the console's code page and come out garbled.
TEST_F(CardimageProgram, WritesTheCharactersThemselvesToAConsole) {
    // A console of the test's own, which cardimage then writes to.
    ::FreeConsole();
    if (!::AllocConsole()) GTEST_SKIP() << "this system gives the test no console of its own";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const Handle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(console.get(), INVALID_HANDLE_VALUE);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console.get(), &before));
    EXPECT_EQ(runCardimage(L"info \"" + image.wstring() + L"\"", console.get()), 0u);

    const std::wstring expected = L"image:    " + image.wstring() + L" (1032 bytes)";
    std::wstring shown(expected.size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(console.get(), shown.data(), static_cast<DWORD>(shown.size()),
                                              before.dwCursorPosition, &read));
    shown.resize(read);
    ::FreeConsole();
    EXPECT_EQ(shown, expected);
}

std::string textOf(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = cardtest::readWholeFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// The files a conversion makes are built hidden, out of sight; once whole
// they show in Explorer and the open dialog like any file, also where they
// replace one.
TEST_F(CardimageProgram, ConvertedFilesShow) {
    if (!cardtest::folderKeepsHiddenMark(dir.path())) {
        const char* reason = "the temporary folder keeps no hidden mark (no extended attributes under Wine)";
        if (cardtest::deviceTestsRequired()) FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    const fs::path raw = dir.path() / L"card.img";
    const fs::path back = dir.path() / L"back.Kelpt";
    cardtest::writeWholeFile(back, {1, 2, 3});
    const fs::path outputPath = dir.path() / L"output.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const Handle output(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(runCardimage(L"to-raw \"" + image.wstring() + L"\" \"" + raw.wstring() + L"\"", output.get()), 0u);
    EXPECT_EQ(runCardimage(L"from-raw \"" + raw.wstring() + L"\" \"" + back.wstring() + L"\"", output.get()), 0u);
    EXPECT_EQ(cardtest::readWholeFile(back), cardtest::readWholeFile(image));
    EXPECT_FALSE(cardtest::isHiddenFile(raw));
    EXPECT_FALSE(cardtest::isHiddenFile(back)) << "it replaced a file";
}

// The commands that reach cards, on the test's Wine prefix, where no drive
// is removable: the listing says so, and a letter that leads nowhere is
// refused naming why, with the system's own reason.
TEST(CardimageCommands, ListAndARefusedDumpSayWhy) {
    cardtest::TempDir dir;
    struct Case {
        const char* name;
        std::wstring arguments;
        DWORD exitCode;
        std::string output; // how the output starts
        bool reasonFollows;
    };
    const std::vector<Case> cases{
        {"list", L"list", 0, "no drive letter names a card\r\n", false},
        {"dump of a letter without a drive", L"dump Q \"" + (dir.path() / L"card.Kelpt").wstring() + L"\"", 1,
         "ERROR: MMC drive open error\r\ncardimage: the drive names no removable disk now: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path outputPath = dir.path() / (std::string(c.name) + ".txt");
        {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            const Handle output(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);
            EXPECT_EQ(runCardimage(c.arguments, output.get()), c.exitCode);
        }
        const std::string text = textOf(outputPath);
        EXPECT_EQ(text.substr(0, c.output.size()), c.output);
        if (c.reasonFollows) {
            EXPECT_GT(text.size(), c.output.size() + 2) << "the system's reason follows: " << text;
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / L"card.Kelpt"));
}

} // namespace
