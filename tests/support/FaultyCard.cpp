/*
 * Starts fault_file_server as a child process that serves a backing file in a temporary directory
 * through a FUSE mount, turning each chosen fault into one of its command-line options. The
 * constructor returns only once the mount point reports a FUSE file system, and throws if the
 * server exits first or takes too long. A held request is coordinated over a socket pair: the
 * server writes a byte when the request arrives, and closing the test's end lets it go on.
 * Teardown releases the gate, detaches the mount, then sends SIGTERM and reaps the server.
 * FaultyCard puts a loop device over the served file and builds a fake sysfs that lists it as its
 * one disk.
 */
#include "tests/support/FaultyCard.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cardtest {
namespace fs = std::filesystem;
namespace {

constexpr long kFuseSuperMagic = 0x65735546;

// Turns 512-byte blocks into the server's START:LENGTH bytes; for example, firstBlock 3, blocks 2
// and byteOffset 64 give "--fail-reads=1600:1024".
std::string byteRangeOption(const char* name, const BlockFault& fault) {
    return std::string("--fail-") + name + "=" + std::to_string(fault.byteOffset + fault.firstBlock * 512) + ":" +
           std::to_string(fault.blocks * 512);
}

// For example, a Write hold of byte 4096, nth 2 gives "--hold=write:4096:2".
std::string holdOption(const HeldRequest& hold) {
    const char* kind = hold.kind == HeldRequest::Kind::Read ? "read" : "write";
    return std::string("--hold=") + kind + ":" + std::to_string(hold.byte) + ":" + std::to_string(hold.nth);
}

// Until the server has mounted, statfs reports the file system the empty directory lives on, so
// the FUSE type marks the moment the file can be used.
bool isServed(const fs::path& mountPoint) {
    struct statfs info {};
    return ::statfs(mountPoint.c_str(), &info) == 0 && info.f_type == kFuseSuperMagic;
}

} // namespace

std::optional<std::string> faultyFilesUnavailable() {
    if (const auto reason = loopDevicesUnavailable()) return reason;
    // CARD_FAULT_FILE_SERVER is the server's path, and it is empty in a build without fuse3.
    if (std::string(CARD_FAULT_FILE_SERVER).empty()) return "built without fuse3 (libfuse3-dev)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    return std::nullopt;
}

std::vector<std::uint8_t> randomBlocks(std::uint64_t blocks) {
    std::vector<std::uint8_t> bytes(blocks * 512);
    // The seed depends only on the block count, so the same count always gives the same bytes.
    std::mt19937 random(static_cast<unsigned>(blocks * 104729 + 3));
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

FaultyFile::FaultyFile(Options options) : backing_(dir_.path() / "stored.bin"), mountPoint_(dir_.path() / "mnt") {
    writeWholeFile(backing_, options.contents);
    if (options.sizeBytes > options.contents.size()) fs::resize_file(backing_, options.sizeBytes);
    fs::create_directory(mountPoint_);
    std::vector<std::string> arguments{CARD_FAULT_FILE_SERVER, mountPoint_.string(), backing_.string()};
    if (options.failReads) arguments.push_back(byteRangeOption("reads", *options.failReads));
    if (options.failWrites) arguments.push_back(byteRangeOption("writes", *options.failWrites));
    if (options.writeDelay.count() > 0)
        arguments.push_back("--write-delay-us=" + std::to_string(options.writeDelay.count()));
    if (options.wrapAtBytes) arguments.push_back("--wrap-at=" + std::to_string(*options.wrapAtBytes));
    if (options.dropWritesFromByte)
        arguments.push_back("--drop-writes-from=" + std::to_string(*options.dropWritesFromByte));
    OwnedFd serverGate;
    if (options.hold) {
        int ends[2] = {-1, -1};
        // Both ends are close-on-exec; the child clears the flag only on the server's end, so the
        // server never holds the test's end and sees end of stream once release() closes it.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        gate_ = OwnedFd(ends[0]);
        serverGate = OwnedFd(ends[1]);
        arguments.push_back(holdOption(*options.hold));
        arguments.push_back("--gate-fd=" + std::to_string(serverGate.get()));
    }
    // The pointers go into the strings of `arguments`, which must outlive the exec in the child.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    server_ = ::fork();
    if (server_ < 0) throw std::runtime_error("fork failed");
    if (server_ == 0) {
        // The server's end of the gate alone outlives the exec.
        if (serverGate.get() >= 0) ::fcntl(serverGate.get(), F_SETFD, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Once the parent drops its copy, the server holds the only other end, so a dead server makes
    // waitUntilHeld read end of stream.
    serverGate.reset();
    // Polls every 10 ms, giving up after 500 tries (about 5 s) or as soon as waitpid shows the
    // server has already exited.
    for (int tries = 0; !isServed(mountPoint_); ++tries) {
        int status = 0;
        if (tries == 500 || ::waitpid(server_, &status, WNOHANG) == server_) {
            stopServer();
            throw std::runtime_error("fault_file_server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FaultyFile::~FaultyFile() { stopServer(); }

bool FaultyFile::waitUntilHeld(std::chrono::milliseconds limit) {
    // Waits for the 'h' byte the server sends when the held request arrives; a timeout (ready 0)
    // or a closed server end (read 0) returns false.
    pollfd gate{gate_.get(), POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&gate, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    char held = 0;
    return ready == 1 && ::read(gate_.get(), &held, 1) == 1;
}

void FaultyFile::goAway() {
    // SIGKILL ends the server at once, without the orderly end that SIGTERM gives it.
    if (server_ > 0) ::kill(server_, SIGKILL);
    stopServer();
}

// Releases first so a held server is not stuck waiting on the gate, and detaches lazily so a busy
// mount does not block the unmount. Setting server_ to -1 lets a second call (goAway, then the
// destructor) only release and unmount.
void FaultyFile::stopServer() {
    release();
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    int status = 0;
    while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
    server_ = -1;
}

FaultyCard::FaultyCard(FaultyFile::Options options) : file_(std::move(options)) {
    // The loop device is over the path inside the mount, so its I/O passes through the server's
    // faults.
    name_ = attachLoopDevice(file_.path());
    FakeSysfs::Disk disk;
    disk.name = name_;
    sysfs_.emplace(std::vector<FakeSysfs::Disk>{disk});
}

// file_ is destroyed after this body, so the loop device is detached before the server is stopped.
FaultyCard::~FaultyCard() {
    // Nothing the loop device still has under way waits for a test that has gone.
    file_.release();
    detachLoopDevice(name_);
}

} // namespace cardtest
