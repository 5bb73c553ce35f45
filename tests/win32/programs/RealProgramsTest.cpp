// tavrin.exe and quillon.exe themselves, as built for users, with the
// system's own volume backend: each starts with its window, takes a typed
// drive letter, refuses a letter that names no drive through the real raw
// volume open, and ends with exit code 0 when its window is closed.

#include "reader/TavrinWindowTable.h"
#include "tests/win32/programs/DrivenWindow.h"
#include "tests/win32/programs/ProgramDialogs.h"
#include "tests/win32/programs/RunningProgram.h"
#include "tests/win32/programs/UnixPaths.h"
#include "tests/win32/programs/UserInput.h"
#include "tests/win32/programs/Waiting.h"
#include "writer/QuillonWindowTable.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using cardtest::MessageBoxSeen;

struct RealProgram {
    const char* executable;
    const wchar_t* title;
    const card::WindowTable& (*table)();
};

// Test names and failures show the program by its title.
void PrintTo(const RealProgram& program, std::ostream* out) {
    for (const wchar_t* c = program.title; *c; ++c) *out << static_cast<char>(*c);
}

class RealProgramAsUser : public testing::TestWithParam<RealProgram> {};

TEST_P(RealProgramAsUser, RefusesADriveWithoutACardAndEndsWithCodeZeroWhenClosed) {
    const RealProgram& program = GetParam();
    cardtest::RunningProgram run(cardtest::windowsPathOfUnixPath(program.executable), {});
    const HWND main = run.waitForWindow(program.title);
    ASSERT_NE(main, nullptr);
    const cardtest::DrivenWindow window(main, program.table());
    EXPECT_EQ(window.text("cbDrive"), L"E");

    // Q names no drive in the test's Wine prefix.
    window.activate();
    window.clickDriveText();
    cardtest::pressKey(VK_END);
    cardtest::pressKey(VK_HOME, true);
    cardtest::typeText(L"q");
    ASSERT_TRUE(cardtest::waitUntil([&] { return window.text("cbDrive") == L"Q"; }));
    window.pressForDialog("btStart", run.processId());
    EXPECT_EQ(cardtest::answerMessageBox(run.processId()), (MessageBoxSeen{L"ERROR", L"MMC drive open error", true}));
    EXPECT_TRUE(cardtest::onlyWindowLeftAfterTheEnd(run.processId(), main))
        << "no dialog was shown before the drive failed";

    window.clickCloseBox();
    EXPECT_EQ(run.waitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RealProgramAsUser,
                         testing::Values(RealProgram{CARDTEST_TAVRIN_EXE, L"Tavrin V 0.9", &tavrinWindowTable},
                                         RealProgram{CARDTEST_QUILLON_EXE, L"QuillonV 0.9", &quillonWindowTable}),
                         [](const testing::TestParamInfo<RealProgram>& info) {
                             return info.index == 0 ? std::string("Tavrin") : std::string("Quillon");
                         });

} // namespace
