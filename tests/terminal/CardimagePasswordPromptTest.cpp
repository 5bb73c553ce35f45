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

#include "tests/support/DeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/TempDir.h"
#include "tests/support/UDisksDeviceTest.h"
#include "tests/support/UDisksStack.h"
#include "tests/terminal/ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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
        std::vector<std::string> granted;
        if (grantsTheCard()) granted.push_back(card->devicePath());
        stack.emplace(std::vector<std::reference_wrapper<const LoopCard>>{*card},
                      UDisksStack::Options{.grantedDevices = granted});
        FakeSysfs::Disk disk;
        disk.name = card->deviceName();
        sysfs.emplace(std::vector<FakeSysfs::Disk>{disk});
        // The test user reads the sysfs tree and writes the image.
        fs::permissions(sysfs->root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(images.path(), fs::perms::all, fs::perm_options::add);
    }

    // Whether polkit lets the test user open the card through the service.
    virtual bool grantsTheCard() const { return true; }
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

// The service's own refusal, in its words, is told as a refusal: not as a
// service missing, nor as a prompt cancelled.
class CardimageDiskServiceRefusalTest : public CardimagePasswordPromptTest {
protected:
    bool grantsTheCard() const override { return false; }
};

TEST_F(CardimageDiskServiceRefusalTest, SaysTheServiceRefusedInItsOwnWords) {
    const PipedRun run = runPipedThrough(stack->commandAsUser({}, environment()), {"dump", "E", image()});

    EXPECT_EQ(run.exitCode, 1) << "stack log:\n" << stack->log();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ERROR: MMC drive open error\ncardimage: the desktop's disk service refused: Not authorized to "
                       "perform operation\n");
    EXPECT_FALSE(fs::exists(image()));
}

} // namespace

namespace {

// A system bus of the test's own on which nothing provides the disk service
// and nothing can be started: dbus-daemon with no service folders. The
// address is read from the daemon itself once it listens.
class BusWithoutDiskService {
public:
    BusWithoutDiskService() {
        fs::permissions(dir_.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        const std::string config = dir_.file("bus.conf");
        writeText(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig>\n"
                          "  <type>system</type>\n"
                          "  <listen>unix:path=" + dir_.file("bus") + "</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow user=\"*\"/>\n"
                          "    <allow send_destination=\"*\"/>\n"
                          "    <allow receive_sender=\"*\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n");
        daemon_ = ::popen(("exec dbus-daemon --config-file='" + config +
                           "' --nofork --nosyslog --print-address=1 --print-pid=1 </dev/null")
                              .c_str(),
                          "r");
        if (!daemon_) throw std::runtime_error("dbus-daemon does not start");
        address_ = line();
        pid_ = std::stoi(line());
    }
    ~BusWithoutDiskService() {
        ::kill(pid_, SIGTERM);
        ::pclose(daemon_);
    }
    BusWithoutDiskService(const BusWithoutDiskService&) = delete;
    BusWithoutDiskService& operator=(const BusWithoutDiskService&) = delete;

    const std::string& address() const { return address_; }

private:
    static void writeText(const std::string& path, const std::string& text) {
        writeWholeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The daemon's next line, once it has written it.
    std::string line() {
        char buffer[512];
        if (!std::fgets(buffer, sizeof buffer, daemon_)) {
            throw std::runtime_error("dbus-daemon ended without listening");
        }
        std::string text(buffer);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    TempDir dir_;
    std::FILE* daemon_ = nullptr;
    pid_t pid_ = -1;
    std::string address_;
};

class CardimageWithoutDiskServiceTest : public DeviceTest {
protected:
    std::optional<std::string> unavailableReason() const override {
        if (auto reason = DeviceTest::unavailableReason()) return reason;
        for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/setpriv"}) {
            if (!fs::exists(tool)) return std::string("the test needs ") + tool;
        }
        return std::nullopt;
    }
};

// An ordinary user whom the system does not let open the card, with no disk
// service on the bus to ask instead, is told that the service is missing and
// what to do, rather than that it refused or that a prompt was cancelled.
TEST_F(CardimageWithoutDiskServiceTest, SaysTheDiskServiceIsNotRunning) {
    LoopCard card({.blocks = 64});
    FakeSysfs::Disk disk;
    disk.name = card.deviceName();
    const FakeSysfs sysfs({disk});
    fs::permissions(sysfs.root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    TempDir images;
    fs::permissions(images.path(), fs::perms::all, fs::perm_options::add);
    const BusWithoutDiskService bus;
    const std::vector<std::string> asNobody{"setpriv",  "--reuid=65534", "--regid=65534", "--clear-groups",
                                            "env",      "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()};

    const PipedRun dump = runPipedThrough(asNobody, {"dump", "E", images.file("card.Kelpt")},
                                          {{"CARDIMAGE_SYSFS_ROOT", sysfs.root().string()}});

    EXPECT_EQ(dump.exitCode, 1);
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(dump.err, "ERROR: MMC drive open error\ncardimage: the desktop's disk service (UDisks2) is not running: "
                        "install and start udisks2, or run cardimage as root\n");
    EXPECT_FALSE(fs::exists(images.file("card.Kelpt")));
}

} // namespace
