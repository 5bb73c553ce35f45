#include "tests/support/FaultyCard.h"

#include <cerrno>
#include <csignal>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cardtest {
namespace fs = std::filesystem;
namespace {

constexpr long kFuseSuperMagic = 0x65735546;

std::string byteRangeOption(const char* name, const BlockFault& fault) {
    return std::string("--fail-") + name + "=" + std::to_string(fault.byteOffset + fault.firstBlock * 512) + ":" +
           std::to_string(fault.blocks * 512);
}

bool isServed(const fs::path& mountPoint) {
    struct statfs info {};
    return ::statfs(mountPoint.c_str(), &info) == 0 && info.f_type == kFuseSuperMagic;
}

} // namespace

std::optional<std::string> faultyFilesUnavailable() {
    if (const auto reason = loopDevicesUnavailable()) return reason;
    if (std::string(CARD_FAULT_FILE_SERVER).empty()) return "built without fuse3 (libfuse3-dev)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    return std::nullopt;
}

std::vector<std::uint8_t> randomBlocks(std::uint64_t blocks) {
    std::vector<std::uint8_t> bytes(blocks * 512);
    std::mt19937 random(static_cast<unsigned>(blocks * 104729 + 3));
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

FaultyFile::FaultyFile(Options options) : backing_(dir_.path() / "stored.bin"), mountPoint_(dir_.path() / "mnt") {
    writeWholeFile(backing_, options.contents);
    fs::create_directory(mountPoint_);
    std::vector<std::string> arguments{CARD_FAULT_FILE_SERVER, mountPoint_.string(), backing_.string()};
    if (options.failReads) arguments.push_back(byteRangeOption("reads", *options.failReads));
    if (options.failWrites) arguments.push_back(byteRangeOption("writes", *options.failWrites));
    if (options.writeDelay.count() > 0)
        arguments.push_back("--write-delay-us=" + std::to_string(options.writeDelay.count()));
    if (options.wrapAtBytes) arguments.push_back("--wrap-at=" + std::to_string(*options.wrapAtBytes));
    if (options.dropWritesFromByte)
        arguments.push_back("--drop-writes-from=" + std::to_string(*options.dropWritesFromByte));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    server_ = ::fork();
    if (server_ < 0) throw std::runtime_error("fork failed");
    if (server_ == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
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

void FaultyFile::goAway() {
    if (server_ > 0) ::kill(server_, SIGKILL);
    stopServer();
}

void FaultyFile::stopServer() {
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    int status = 0;
    while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
    server_ = -1;
}

FaultyCard::FaultyCard(FaultyFile::Options options) : file_(std::move(options)) {
    name_ = attachLoopDevice(file_.path());
    FakeSysfs::Disk disk;
    disk.name = name_;
    sysfs_.emplace(std::vector<FakeSysfs::Disk>{disk});
}

FaultyCard::~FaultyCard() { detachLoopDevice(name_); }

} // namespace cardtest
