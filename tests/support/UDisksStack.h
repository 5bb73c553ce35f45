#pragma once
// A real UDisks2 stack of the test's own, for device tests of opening and
// unmounting cards as an ordinary user: a system bus, polkitd, udisksd and a
// stand-in for udevd, run inside a private mount namespace whose /run is a
// fresh tmpfs (and a network namespace, for udev's events). udisksd there
// sees only the given loop cards (it takes only devices that udev has
// recorded, and the stack records just these, with their partitions), and
// polkit grants the test user (nobody) the opening and unmounting of the
// granted devices and of nothing else. The host's mounts, daemons and polkit
// rules stay as they are.
//
// Needs root, util-linux (unshare, nsenter, setpriv, blkid), dbus, polkitd,
// udisks2 and gdbus (libglib2.0-bin). Make the cards' file systems before
// starting the stack: without udev, udisksd learns about them only once.

#include "tests/support/LoopCard.h"
#include "tests/support/OwnedFd.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cardtest {

struct CommandResult {
    int exitStatus = -1; // 128 + signal number when the command was killed
    std::string output;  // standard output and standard error, interleaved
};

class UDisksStack {
public:
    struct Options {
        // Device paths (/dev/loopN, a partition /dev/loopNpM) that the test
        // user may open through UDisks2; exactly these. Empty: no grant at
        // all, so every open as the test user is refused as not authorised.
        std::vector<std::string> grantedDevices;
        // The test user may also unmount file systems on the granted devices
        // that someone else (root) mounted.
        bool grantUnmount = true;
    };

    // Starts the stack for the given attached cards and waits until udisksd
    // shows each of them on the bus; throws std::runtime_error naming what
    // failed, with the daemons' log, when it does not within a minute.
    UDisksStack(const std::vector<std::reference_wrapper<const LoopCard>>& cards, Options options);
    ~UDisksStack(); // stops everything; the namespace's mounts go with it
    UDisksStack(const UDisksStack&) = delete;
    UDisksStack& operator=(const UDisksStack&) = delete;

    // Why no stack can be started here, or nothing when it can.
    static std::optional<std::string> unavailableReason();

    // The value of DBUS_SYSTEM_BUS_ADDRESS that reaches this stack's bus,
    // from inside its namespace or outside.
    std::string busAddress() const;
    std::string testUser() const { return "nobody"; }

    // Runs a command inside the stack's mount namespace, in our working
    // folder, with DBUS_SYSTEM_BUS_ADDRESS set to busAddress() and the given
    // variables added, and waits for it: as root, or as the test user (with
    // a HOME of its own).
    using Environment = std::map<std::string, std::string>;
    CommandResult runAsRoot(const std::vector<std::string>& argv, const Environment& extra = {}) const;
    CommandResult runAsUser(const std::vector<std::string>& argv, const Environment& extra = {}) const;
    // The command line that runAsUser runs, for a test that starts it its own
    // way (on a pseudo-terminal, say); the variables are set by env(1) in it.
    std::vector<std::string> commandAsUser(const std::vector<std::string>& argv, const Environment& extra = {}) const;

    // Mounts a card's file system inside the namespace (creating the mount
    // point) and returns once udisksd lists that mount point, so that a
    // following Unmount finds it; throws when either does not happen.
    void mountFileSystem(const std::string& device, const std::string& mountPoint) const;
    // Whether something is mounted on mountPoint inside the namespace.
    bool isMounted(const std::string& mountPoint) const;
    // A path by which this process reaches `path` as the namespace sees it,
    // e.g. to hold a file open on a card's file system mounted there.
    std::filesystem::path pathInNamespace(const std::string& path) const;

    // Stops udisksd (SIGSTOP) until the stack ends: it keeps its name on the
    // bus and answers nothing, as a hung service does.
    void stopDiskService();

    // The daemons' standard error so far, to show when a test fails.
    std::string log() const;
    // Waits until the log holds `text` from offset `from` on, for what the
    // daemons note in their own time (a client that left the bus); false
    // when it does not within a few seconds.
    bool waitForLog(const std::string& text, std::size_t from = 0) const;

private:
    std::vector<std::string> commandInNamespace(const std::vector<std::string>& argv, const Environment& extra) const;
    void prepareFolder(const Options& options);
    void start(const std::vector<std::reference_wrapper<const LoopCard>>& cards);
    void waitUntilReady();
    void stop();

    TempDir dir_;
    pid_t anchor_ = -1;   // the script that holds the namespace, leader of its process group
    OwnedFd anchorInput_; // closing it tells the script to stop the daemons
    pid_t stoppedDiskService_ = -1; // udisksd, while stopDiskService() holds it
};

} // namespace cardtest
