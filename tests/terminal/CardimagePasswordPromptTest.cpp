// cardimage run by an ordinary user whom no desktop prompt reaches (a text
// console, an ssh session): before it first asks the disk service, it
// registers polkit's text prompt (pkttyagent) for its own process, as a
// fallback so that a graphical prompt keeps the precedence, and the prompt
// ends with it. From a script (no terminal) no one could type, and there is
// no prompt. A private UDisks2 stack (its own bus, polkitd and udisksd)
// stands in for the system's; polkitd's log shows what registered.
//
// The stack has no login sessions, and polkit hands a fallback prompt a
// question only for a process in one: typing the password is not shown here.

#include "tests/support/FakeVolume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/TempDir.h"
#include "tests/support/UDisksDeviceTest.h"
#include "tests/support/UDisksStack.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;

const std::string kRegistered = "Registered Authentication Agent for unix-process:";
const std::string kUnregistered = "Unregistered Authentication Agent for unix-process:";

class CardimagePasswordPromptTest : public UDisksDeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override {
        if (auto reason = UDisksDeviceTest::unavailableReason()) return reason;
        if (!fs::exists("/usr/bin/pkttyagent")) return std::string("the prompt test needs /usr/bin/pkttyagent (polkitd)");
        return std::nullopt;
    }

    void SetUp() override {
        UDisksDeviceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        card.emplace(LoopCard::Options{.blocks = 256});
        stack.emplace(std::vector<std::reference_wrapper<const LoopCard>>{*card},
                      UDisksStack::Options{.grantedDevices = {card->devicePath()}});
        FakeSysfs::Disk disk;
        disk.name = card->deviceName();
        sysfs.emplace(std::vector<FakeSysfs::Disk>{disk});
        // The test user reads the sysfs tree and writes the image.
        fs::permissions(sysfs->root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(images.path(), fs::perms::all, fs::perm_options::add);
    }

    // For the launcher: the variables cardimage runs with as the test user.
    UDisksStack::Environment environment() const { return {{"CARDIMAGE_SYSFS_ROOT", sysfs->root().string()}}; }
    std::string image() const { return images.file("card.Kelpt"); }
    void expectTheCardDumped() const {
        EXPECT_TRUE(fs::exists(image()) && readWholeFile(image()) == imageFileOf(card->contents()))
            << "the image differs from the card";
    }

    std::optional<LoopCard> card;
    std::optional<UDisksStack> stack;
    std::optional<FakeSysfs> sysfs;
    TempDir images;
};

TEST_F(CardimagePasswordPromptTest, OnATerminalThePromptIsRegisteredAsAFallbackForTheProgramAndEndsWithIt) {
    const TerminalRun run =
        runOnTerminalThrough(stack->commandAsUser({}, environment()), {"dump", "E", image()});

    ASSERT_EQ(run.exitCode, 0) << run.screen << "\nstack log:\n" << stack->log();
    expectTheCardDumped();
    const std::string log = stack->log();
    const std::size_t registered = log.find(kRegistered);
    ASSERT_NE(registered, std::string::npos) << log;
    const std::string registration = log.substr(registered, log.find('\n', registered) - registered);
    EXPECT_NE(registration.find("pkttyagent --process "), std::string::npos) << registration;
    EXPECT_NE(registration.find(" --fallback"), std::string::npos) << registration;
    EXPECT_TRUE(stack->waitForLog(kUnregistered, registered)) << "the prompt outlived the program:\n" << stack->log();
}

TEST_F(CardimagePasswordPromptTest, FromAScriptNoPromptIsRegistered) {
    const PipedRun run = runPipedThrough(stack->commandAsUser({}, environment()), {"dump", "E", image()});

    ASSERT_EQ(run.exitCode, 0) << run.err << "\nstack log:\n" << stack->log();
    expectTheCardDumped();
    EXPECT_EQ(stack->log().find(kRegistered), std::string::npos) << stack->log();
}

} // namespace
