/*
 * Starts and drives a private UDisks2 stack for device tests. A shell script runs under unshare in
 * its own mount and network namespaces and its own process group, and it is given the stack's
 * folder, the udev relay and the cards' device paths; it marks readiness by creating a ready file
 * in that folder. The constructor writes polkit rules and a home for the test user, starts the
 * script with a pipe as its standard input and polls for that file; stop closes the pipe, waits a
 * while and kills what is left of the group. Commands reach the stack through nsenter into the
 * anchor's mount namespace, with the bus address set, either as root or through setpriv as the
 * test user, and their output is collected through a pipe.
 */
#include "tests/support/UDisksStack.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process's own environment, which environmentWith copies for each spawned command.
extern char** environ;

namespace cardtest {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// These are the deadlines of the polling loops: the ready file at start, the script's end at stop,
// udisksd showing a mount, and a text appearing in the log. Each loop sleeps kPollInterval between
// checks.
constexpr auto kStartTimeout = 60s;
constexpr auto kStopTimeout = 15s;
constexpr auto kMountTimeout = 10s;
constexpr auto kLogTimeout = 10s;
constexpr auto kPollInterval = 50ms;

// The polkit actions that the rule grants on the listed devices; the unmount action below is added
// only when Options.grantUnmount is set.
const std::vector<std::string> kGrantedActions{
    "org.freedesktop.udisks2.open-device",
    // udisks counts loop devices as system devices.
    "org.freedesktop.udisks2.open-device-system",
};
const std::string kUnmountAction = "org.freedesktop.udisks2.filesystem-unmount-others";

struct UserIds {
    uid_t uid;
    gid_t gid;
};

// Looks the user up in the password database and gives nothing when getpwnam finds no entry.
std::optional<UserIds> userIds(const std::string& name) {
    const passwd* entry = ::getpwnam(name.c_str());
    if (!entry) return std::nullopt;
    return UserIds{entry->pw_uid, entry->pw_gid};
}

// Builds a JavaScript array literal of double-quoted strings: {a, b} gives ["a", "b"], and an
// empty list gives [].
std::string quotedList(const std::vector<std::string>& items) {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "\"" : ", \"") + item + "\"";
    return "[" + list + "]";
}

// The rule answers YES only when the subject is this user, the action is in the list and the
// action's device detail is in the device list. Anything else is NOT_HANDLED, so other rules still
// decide.
std::string polkitRules(const std::string& user, const std::vector<std::string>& actions,
                        const std::vector<std::string>& devices) {
    return "// Written for one device test: " + user + " may do these actions on these devices, no more.\n"
           "polkit.addRule(function(action, subject) {\n"
           "    var actions = " + quotedList(actions) + ";\n"
           "    var devices = " + quotedList(devices) + ";\n"
           "    if (subject.user == \"" + user + "\" && actions.indexOf(action.id) >= 0 &&\n"
           "        devices.indexOf(action.lookup(\"device\")) >= 0)\n"
           "        return polkit.Result.YES;\n"
           "    return polkit.Result.NOT_HANDLED;\n"
           "});\n";
}

// The stream's state holds both a failed open and a failed write, so the flush check turns either
// one into an exception.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// Gives the whole file as text; a file that cannot be opened gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every variable whose name (the text up to the first '=') appears in the overrides is dropped,
// and then the overrides are appended. For example, PATH=/bin with the overrides {HOME: /h} gives
// PATH=/bin and HOME=/h.
std::vector<std::string> environmentWith(const UDisksStack::Environment& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (!overrides.contains(variable.substr(0, variable.find('=')))) result.push_back(variable);
    }
    for (const auto& [name, value] : overrides) result.push_back(name + "=" + value);
    return result;
}

// The pointers point into the strings' own buffers, with a final nullptr as the exec calls
// require, so the strings must stay alive and unresized while the pointers are in use.
std::vector<char*> pointersOf(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct SpawnSetup {
    int input = -1;  // standard input; -1 keeps ours
    int output = -1; // standard output and error; -1 keeps ours
    // The child becomes the leader of a new process group whose id is its own pid, so stop can
    // signal the whole group through -pid.
    bool ownProcessGroup = false;
};

// posix_spawn rather than fork: the test process may run sanitizer threads.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment, const SpawnSetup& setup) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    if (setup.input >= 0) ::posix_spawn_file_actions_adddup2(&actions, setup.input, STDIN_FILENO);
    if (setup.output >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, setup.output, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, setup.output, STDERR_FILENO);
    }
    if (setup.ownProcessGroup) {
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const auto args = pointersOf(argv);
    const auto env = pointersOf(environment);
    // posix_spawnp searches PATH for argv[0]. argv and environment are taken by value, so the
    // strings behind args and env live until the call returns.
    const int error = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

// Folds a wait status into one number the way shells do: the exit code, or 128 plus the signal
// number (SIGKILL, 9, gives 137), and -1 for anything else.
int exitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Retries when a signal interrupts waitpid; any other failure gives -1. The call reaps the child.
int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return exitStatusOf(status);
}

// Whether the process has ended, without reaping it: while it is a zombie its
// id (and the process group named after it) cannot go to another process.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child waitable. Under WNOHANG, si_pid stays 0 while the child runs, and
    // info is zeroed first, so the comparison tells the two cases apart.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

// Both ends close on exec, so a spawned child gets a pipe end only through its dup2 file actions.
Pipe makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    return {OwnedFd(ends[0]), OwnedFd(ends[1])};
}

// Reads until end of file and retries reads that a signal interrupts; any other error returns what
// was read so far.
std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) text.append(chunk, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR) return text;
    }
}

// The parent's write end is closed right after the spawn; otherwise the read would never see end
// of file. The output is drained before the wait, so a child that fills the pipe does not stall.
CommandResult run(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    Pipe output = makePipe();
    const pid_t pid = spawn(argv, environment, {.output = output.write.get()});
    output.write.reset();
    CommandResult result;
    result.output = readAll(output.read.get());
    result.exitStatus = waitForExit(pid);
    return result;
}

// Joins the arguments with spaces, without quoting, for error messages.
std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) line += (line.empty() ? "" : " ") + arg;
    return line;
}

// Gives the UDisks2 object path of a device: /dev/loop3 gives
// /org/freedesktop/UDisks2/block_devices/loop3.
std::string objectPathOf(const std::string& device) {
    return "/org/freedesktop/UDisks2/block_devices/" + fs::path(device).filename().string();
}

// Both paths are fixed at build time through the CARDTEST_UDISKS_STACK_SCRIPT and
// CARDTEST_UDEV_RELAY macros.
const char* scriptPath() { return CARDTEST_UDISKS_STACK_SCRIPT; }
const char* relayPath() { return CARDTEST_UDEV_RELAY; }

} // namespace

// Checks loop devices first, then each needed file together with the package that provides it,
// then the two users; the first thing missing becomes the reason.
std::optional<std::string> UDisksStack::unavailableReason() {
    if (auto reason = loopDevicesUnavailable()) return reason;
    struct Needed {
        const char* file;
        const char* package;
    };
    for (const Needed& needed : {Needed{"/usr/bin/unshare", "util-linux"}, Needed{"/usr/bin/nsenter", "util-linux"},
                                 Needed{"/usr/bin/setpriv", "util-linux"}, Needed{"/usr/sbin/blkid", "util-linux"},
                                 Needed{"/usr/bin/dbus-daemon", "dbus"}, Needed{"/usr/share/dbus-1/system.conf", "dbus"},
                                 Needed{"/usr/lib/polkit-1/polkitd", "polkitd"},
                                 Needed{"/usr/libexec/udisks2/udisksd", "udisks2"},
                                 Needed{"/usr/bin/gdbus", "libglib2.0-bin"}, Needed{scriptPath(), "this source tree"},
                                 Needed{relayPath(), "this build"}}) {
        if (!fs::exists(needed.file))
            return std::string("the UDisks2 stack needs ") + needed.file + " (" + needed.package + ")";
    }
    for (const char* user : {"nobody", "polkitd"})
        if (!userIds(user)) return std::string("the UDisks2 stack needs the user ") + user;
    return std::nullopt;
}

// When the constructor throws, the destructor does not run. So if the stack does not become ready,
// stop ends what start spawned before the error is passed on.
UDisksStack::UDisksStack(const std::vector<std::reference_wrapper<const LoopCard>>& cards, Options options) {
    prepareFolder(options);
    start(cards);
    try {
        waitUntilReady();
    } catch (...) {
        stop();
        throw;
    }
}

void UDisksStack::prepareFolder(const Options& options) {
    // The test user and polkitd (which drops root) reach the bus socket and the rules through here.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(dir_.path() / "rules.d");
    // With no granted devices no rule file is written, and these rules grant the test user
    // nothing.
    if (!options.grantedDevices.empty()) {
        std::vector<std::string> actions = kGrantedActions;
        if (options.grantUnmount) actions.push_back(kUnmountAction);
        writeText(dir_.path() / "rules.d" / "10-cardtest.rules",
                  polkitRules(testUser(), actions, options.grantedDevices));
    }
    // value() throws when the test user has no password entry.
    const auto user = userIds(testUser()).value();
    fs::create_directory(dir_.path() / "home");
    // The home belongs to the test user, so commands run through commandAsUser, whose HOME points
    // here, can write their own files.
    if (::chown((dir_.path() / "home").c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give the test user a home: " + std::string(std::strerror(errno)));
}

void UDisksStack::start(const std::vector<std::reference_wrapper<const LoopCard>>& cards) {
    // The log descriptor and the pipe's read end are needed only until the spawn; the child holds
    // duplicates as its output and input, and both locals close on return.
    const OwnedFd logFile(::open((dir_.path() / "stack.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (logFile.get() < 0) throw std::runtime_error("cannot create the stack's log");
    Pipe input = makePipe();
    // unshare gives the script private mount and network namespaces with private propagation, so
    // the mounts it makes stay out of the host's view.
    std::vector<std::string> argv{"unshare", "--mount", "--net", "--propagation", "private", "--",
                                  "/bin/sh", scriptPath(), dir_.path().string(), relayPath()};
    for (const LoopCard& card : cards) argv.push_back(card.devicePath());
    anchor_ = spawn(argv, environmentWith({}),
                    {.input = input.read.get(), .output = logFile.get(), .ownProcessGroup = true});
    // Only the pipe's write end is kept; the script's standard input stays open until stop resets
    // it.
    anchorInput_ = std::move(input.write);
}

UDisksStack::~UDisksStack() { stop(); }

// The anchor ending early throws at once with the log; otherwise the loop waits up to
// kStartTimeout.
void UDisksStack::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!fs::exists(dir_.path() / "ready")) {
        if (hasEnded(anchor_))
            throw std::runtime_error("the UDisks2 stack ended while starting; its log:\n" + log());
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the UDisks2 stack was not ready within " +
                                     std::to_string(kStartTimeout.count()) + " s; its log:\n" + log());
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Freezes udisksd with SIGSTOP, using the pid read from udisksd.pid, and remembers that pid so
// stop can send SIGCONT. An empty or missing pid file makes stol throw.
void UDisksStack::stopDiskService() {
    const std::string pid = readText(dir_.path() / "udisksd.pid");
    stoppedDiskService_ = static_cast<pid_t>(std::stol(pid));
    if (::kill(stoppedDiskService_, SIGSTOP) != 0)
        throw std::runtime_error("cannot stop udisksd (" + pid + "): " + std::strerror(errno));
}

// anchor_ is -1 once stopped, so a second call does nothing.
void UDisksStack::stop() {
    if (anchor_ < 0) return;
    // The script ends udisksd as it ends the others, which a stopped one would not hear.
    if (stoppedDiskService_ > 0) ::kill(stoppedDiskService_, SIGCONT);
    // The input is closed first, and the script then gets up to kStopTimeout to end by itself
    // before the group is killed.
    anchorInput_.reset();
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (!hasEnded(anchor_) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
    // Whatever of the stack is still there (all of it, if the script hangs) ends now.
    ::kill(-anchor_, SIGKILL);
    // The anchor is reaped only here. Until now its pid, and with it the group id used by the
    // kill, could not go to another process.
    waitForExit(anchor_);
    anchor_ = -1;
}

// The system bus socket in the stack's folder, written as a D-Bus address; commandInNamespace
// passes it as DBUS_SYSTEM_BUS_ADDRESS.
std::string UDisksStack::busAddress() const {
    return "unix:path=" + (dir_.path() / "bus" / "system_bus_socket").string();
}

// Each call reads the log file again from the start.
std::string UDisksStack::log() const { return readText(dir_.path() / "stack.log"); }

// Searches from the offset from, so a caller can take log().size() beforehand and wait only for
// text written later; gives false after kLogTimeout.
bool UDisksStack::waitForLog(const std::string& text, std::size_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + kLogTimeout;
    while (log().find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// Only the mount namespace is entered, so the command sees the stack's mounts. env sets the bus
// address, with any extras overriding it, before argv runs.
std::vector<std::string> UDisksStack::commandInNamespace(const std::vector<std::string>& argv,
                                                        const Environment& extra) const {
    Environment environment{{"DBUS_SYSTEM_BUS_ADDRESS", busAddress()}};
    for (const auto& [name, value] : extra) environment[name] = value;
    // Entering a mount namespace moves a process to its root folder; keep ours.
    std::vector<std::string> command{"nsenter", "--target", std::to_string(anchor_), "--mount",
                                     "--wd=" + fs::current_path().string(), "--", "env"};
    for (const auto& [name, value] : environment) command.push_back(name + "=" + value);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// Runs as this process's own user inside the namespace, with standard output and error combined.
CommandResult UDisksStack::runAsRoot(const std::vector<std::string>& argv, const Environment& extra) const {
    return run(commandInNamespace(argv, extra), environmentWith({}));
}

// setpriv sets the real and effective uid and gid to the test user and clears supplementary
// groups. It runs after nsenter and env, so HOME, USER, LOGNAME and the extras reach the command.
std::vector<std::string> UDisksStack::commandAsUser(const std::vector<std::string>& argv,
                                                    const Environment& extra) const {
    const auto user = userIds(testUser()).value();
    std::vector<std::string> command{"setpriv", "--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    Environment environment{
        {"HOME", (dir_.path() / "home").string()}, {"USER", testUser()}, {"LOGNAME", testUser()}};
    for (const auto& [name, value] : extra) environment[name] = value;
    return commandInNamespace(command, environment);
}

CommandResult UDisksStack::runAsUser(const std::vector<std::string>& argv, const Environment& extra) const {
    return run(commandAsUser(argv, extra), environmentWith({}));
}

// mkdir and mount run inside the namespace, so the mount stays out of the host's view. gdbus then
// asks udisksd for the file system's MountPoints until the point shows, within kMountTimeout.
void UDisksStack::mountFileSystem(const std::string& device, const std::string& mountPoint) const {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"mkdir", "-p", mountPoint}, std::vector<std::string>{"mount", device, mountPoint}}) {
        const CommandResult result = runAsRoot(argv);
        if (result.exitStatus != 0)
            throw std::runtime_error("`" + commandLine(argv) + "` failed: " + result.output);
    }
    const std::vector<std::string> mountPoints{
        "gdbus", "call", "--system", "--dest", "org.freedesktop.UDisks2", "--object-path", objectPathOf(device),
        "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.UDisks2.Filesystem", "MountPoints"};
    const auto deadline = std::chrono::steady_clock::now() + kMountTimeout;
    for (;;) {
        const CommandResult shown = runAsRoot(mountPoints);
        // A byte string, printed as b'/mount/point'.
        if (shown.exitStatus == 0 && shown.output.find("'" + mountPoint + "'") != std::string::npos) return;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("udisksd did not show " + device + " mounted on " + mountPoint + " within " +
                                     std::to_string(kMountTimeout.count()) + " s: " + shown.output);
        std::this_thread::sleep_for(kPollInterval);
    }
}

// /proc/self is the cat process, which runs inside the namespace, so the table is the stack's. The
// fifth field of each mountinfo line is the mount point.
bool UDisksStack::isMounted(const std::string& mountPoint) const {
    const CommandResult table = runAsRoot({"cat", "/proc/self/mountinfo"});
    if (table.exitStatus != 0) throw std::runtime_error("cannot read the namespace's mount table: " + table.output);
    std::istringstream lines(table.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point;
        // A line with fewer than five fields fails extraction and is skipped.
        if (fields >> id >> parent >> number >> root >> point && point == mountPoint) return true;
    }
    return false;
}

// A host path that reaches a file as the namespace sees it, through the anchor's /proc root:
// /mnt/x gives /proc/<anchor pid>/root/mnt/x. This works only while the anchor lives.
std::filesystem::path UDisksStack::pathInNamespace(const std::string& path) const {
    return fs::path("/proc") / std::to_string(anchor_) / "root" / fs::path(path).relative_path();
}

} // namespace cardtest
