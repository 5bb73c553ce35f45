// The private UDisks2 stack that the ordinary user's device tests stand on,
// proven with gdbus run as the test user: polkit lets it open and unmount
// exactly the granted cards, udisksd sees what root mounts inside the
// stack's namespace, and nothing of the stack reaches the host or outlives it.
#include "tests/support/LoopCard.h"
#include "tests/support/TempDir.h"
#include "tests/support/UDisksDeviceTest.h"
#include "tests/support/UDisksStack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;

using UDisksStackTest = UDisksDeviceTest;

const std::string kNotAuthorised = "org.freedesktop.UDisks2.Error.NotAuthorized";

std::string objectPathOf(const LoopCard& card) { return "/org/freedesktop/UDisks2/block_devices/" + card.deviceName(); }

std::vector<std::string> udisksCall(const std::string& objectPath, const std::string& method,
                                    const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"gdbus",       "call",     "--system", "--dest", "org.freedesktop.UDisks2",
                                  "--object-path", objectPath, "--method", method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> resolveDevice(const LoopCard& card) {
    return udisksCall("/org/freedesktop/UDisks2/Manager", "org.freedesktop.UDisks2.Manager.ResolveDevice",
                      {"{'path': <'" + card.devicePath() + "'>}", "{}"});
}

// As the programs open a card: "r" to dump it, "rw" with O_EXCL to write it
// and read it back; interactive, as a desktop program asks, lets polkit ask
// for a password.
std::vector<std::string> openDevice(const LoopCard& card, const std::string& mode, bool interactive = false) {
    const std::string options = mode == "rw" ? "{'flags': <" + std::to_string(O_EXCL) + ">}" : "{}";
    auto argv = udisksCall(objectPathOf(card), "org.freedesktop.UDisks2.Block.OpenDevice", {mode, options});
    if (interactive) argv.insert(argv.begin() + 2, "--interactive");
    return argv;
}

std::vector<std::string> label(const LoopCard& card) {
    return udisksCall(objectPathOf(card), "org.freedesktop.DBus.Properties.Get",
                      {"org.freedesktop.UDisks2.Block", "IdLabel"});
}

std::vector<std::string> unmount(const LoopCard& card) {
    return udisksCall(objectPathOf(card), "org.freedesktop.UDisks2.Filesystem.Unmount", {"{}"});
}

::testing::AssertionResult succeeded(const CommandResult& result, const UDisksStack& stack) {
    if (result.exitStatus == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit status " << result.exitStatus << ": " << result.output
                                         << "\nstack log:\n" << stack.log();
}

::testing::AssertionResult refusedAsNotAuthorised(const CommandResult& result, const UDisksStack& stack) {
    if (result.exitStatus != 0 && result.output.find(kNotAuthorised) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not refused as not authorised (exit status " << result.exitStatus
                                         << "): " << result.output << "\nstack log:\n" << stack.log();
}

// The block devices' object paths in gdbus's printout, each in single quotes.
std::vector<std::string> objectPathsIn(const std::string& output) {
    const std::string start = "'/org/freedesktop/UDisks2/block_devices/";
    std::vector<std::string> paths;
    for (auto at = output.find(start); at != std::string::npos; at = output.find(start, at + 1)) {
        const auto end = output.find('\'', at + 1);
        if (end == std::string::npos) break;
        paths.push_back(output.substr(at + 1, end - at - 1));
    }
    return paths;
}

std::string hostMountTable() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Processes that are still in the given mount namespace (as /proc/PID/ns/mnt names it).
std::vector<std::string> processesInNamespace(const std::string& namespaceLink) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const auto link = fs::read_symlink(entry.path() / "ns" / "mnt", ignored);
        if (!ignored && link.string() == namespaceLink) found.push_back(entry.path().filename().string());
    }
    return found;
}

void makeExt4(const LoopCard& card, const std::string& label) {
    const std::string command = "mkfs.ext4 -q -F -L " + label + " " + card.devicePath() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

LoopCard::Options ext4Sized() { return {.blocks = 4096, .readOnly = false, .randomContents = false}; }

TEST_F(UDisksStackTest, TheUserOpensTheGrantedCardAndNoOther) {
    const LoopCard granted({}), other({});
    const UDisksStack stack({granted, other}, {.grantedDevices = {granted.devicePath()}});

    // The grant is the user's only way in: the device node itself is root's.
    const CommandResult direct = stack.runAsUser({"dd", "if=" + granted.devicePath(), "of=/dev/null", "count=1"});
    EXPECT_NE(direct.exitStatus, 0);
    EXPECT_NE(direct.output.find("Permission denied"), std::string::npos) << direct.output;

    for (const LoopCard* card : {&granted, &other}) {
        const CommandResult resolved = stack.runAsUser(resolveDevice(*card));
        ASSERT_TRUE(succeeded(resolved, stack));
        EXPECT_EQ(objectPathsIn(resolved.output), std::vector<std::string>{objectPathOf(*card)});
    }

    struct Case {
        const LoopCard& card;
        std::string mode;
        bool granted;
    };
    for (const Case& open : {Case{granted, "r", true}, Case{granted, "rw", true}, Case{other, "r", false},
                             Case{other, "rw", false}}) {
        SCOPED_TRACE(open.card.devicePath() + " opened \"" + open.mode + "\"");
        const CommandResult result = stack.runAsUser(openDevice(open.card, open.mode));
        if (open.granted) EXPECT_TRUE(succeeded(result, stack));
        else EXPECT_TRUE(refusedAsNotAuthorised(result, stack));
    }
}

TEST_F(UDisksStackTest, WithoutAGrantEveryOpenIsRefused) {
    const LoopCard card({});
    const UDisksStack stack({card}, {});

    // The card is there for the user to find; only polkit says no.
    ASSERT_TRUE(succeeded(stack.runAsUser(resolveDevice(card)), stack));
    // With no agent to ask for a password, an interactive call is refused at
    // once too, not left waiting until the call times out.
    for (const bool interactive : {false, true}) {
        for (const std::string mode : {"r", "rw"}) {
            SCOPED_TRACE("opened \"" + mode + "\"" + (interactive ? ", interactive" : ""));
            EXPECT_TRUE(refusedAsNotAuthorised(stack.runAsUser(openDevice(card, mode, interactive)), stack));
        }
    }
    // Root passes polkit without any rule, as on a real system.
    EXPECT_TRUE(succeeded(stack.runAsRoot(openDevice(card, "r")), stack));
}

TEST_F(UDisksStackTest, TheUserUnmountsWhatRootMountedOnTheGrantedCardOnly) {
    const LoopCard granted(ext4Sized()), other(ext4Sized());
    makeExt4(granted, "GRANTED");
    makeExt4(other, "OTHER");
    if (HasFatalFailure()) return;
    const TempDir mounts;
    const std::string grantedMount = mounts.file("granted"), otherMount = mounts.file("other");
    const UDisksStack stack({granted, other}, {.grantedDevices = {granted.devicePath()}});
    stack.mountFileSystem(granted.devicePath(), grantedMount);
    stack.mountFileSystem(other.devicePath(), otherMount);
    EXPECT_EQ(hostMountTable().find(grantedMount), std::string::npos) << "the mount reached the host";
    // A program run as the user sees the mounts it may have to undo.
    const CommandResult userMounts = stack.runAsUser({"cat", "/proc/self/mountinfo"});
    EXPECT_NE(userMounts.output.find(" " + grantedMount + " "), std::string::npos) << userMounts.output;

    EXPECT_TRUE(refusedAsNotAuthorised(stack.runAsUser(unmount(other)), stack));
    EXPECT_TRUE(stack.isMounted(otherMount));

    {
        // A file held open keeps the file system busy, as on a desktop.
        std::ofstream held(stack.pathInNamespace(grantedMount + "/held"));
        ASSERT_TRUE(held.is_open());
        const CommandResult busy = stack.runAsUser(unmount(granted));
        EXPECT_NE(busy.exitStatus, 0);
        EXPECT_NE(busy.output.find("org.freedesktop.UDisks2.Error.DeviceBusy"), std::string::npos) << busy.output;
        EXPECT_TRUE(stack.isMounted(grantedMount));
    }
    EXPECT_TRUE(succeeded(stack.runAsUser(unmount(granted)), stack));
    EXPECT_FALSE(stack.isMounted(grantedMount));
    EXPECT_TRUE(stack.isMounted(otherMount));
    // udisksd waited for the card's change event after unmounting; it came
    // with what udev knows of the card, so the file system is still known.
    const CommandResult known = stack.runAsUser(label(granted));
    EXPECT_NE(known.output.find("'GRANTED'"), std::string::npos) << known.output << "\nstack log:\n" << stack.log();
}

TEST_F(UDisksStackTest, AGrantToOpenAloneUnmountsNothing) {
    const LoopCard card(ext4Sized());
    makeExt4(card, "CARD");
    if (HasFatalFailure()) return;
    const TempDir mounts;
    const UDisksStack stack({card}, {.grantedDevices = {card.devicePath()}, .grantUnmount = false});
    stack.mountFileSystem(card.devicePath(), mounts.file("card"));

    EXPECT_TRUE(refusedAsNotAuthorised(stack.runAsUser(unmount(card)), stack));
    EXPECT_TRUE(stack.isMounted(mounts.file("card")));
    EXPECT_TRUE(succeeded(stack.runAsUser(openDevice(card, "r")), stack));
}

TEST_F(UDisksStackTest, ShowsOnlyTheTestsCardsAndLeavesNothingBehind) {
    const LoopCard card({});
    std::string stackNamespace;
    {
        const UDisksStack stack({card}, {.grantedDevices = {card.devicePath()}});
        // The system's own disks (and other tests' loop devices) stay out of udisksd's sight.
        const CommandResult devices = stack.runAsUser(
            udisksCall("/org/freedesktop/UDisks2/Manager", "org.freedesktop.UDisks2.Manager.GetBlockDevices", {"{}"}));
        ASSERT_TRUE(succeeded(devices, stack));
        EXPECT_EQ(objectPathsIn(devices.output), std::vector<std::string>{objectPathOf(card)});

        const CommandResult link = stack.runAsRoot({"readlink", "/proc/self/ns/mnt"});
        ASSERT_TRUE(succeeded(link, stack));
        stackNamespace = link.output.substr(0, link.output.find('\n'));
        ASSERT_NE(stackNamespace, fs::read_symlink("/proc/self/ns/mnt").string());
        EXPECT_FALSE(processesInNamespace(stackNamespace).empty());
        // The stack's /run and polkit rules are its own.
        const std::string hostMounts = hostMountTable();
        EXPECT_EQ(hostMounts.find("cardtest-run"), std::string::npos) << hostMounts;
        EXPECT_EQ(hostMounts.find(" /etc/polkit-1/rules.d "), std::string::npos) << hostMounts;
    }
    EXPECT_EQ(processesInNamespace(stackNamespace), std::vector<std::string>{});
}

} // namespace
