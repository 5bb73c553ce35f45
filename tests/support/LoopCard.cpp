#include "LoopCard.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace cardtest {
namespace fs = std::filesystem;
namespace {

std::string runAndCapture(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string output;
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

} // namespace

std::optional<std::string> loopDevicesUnavailable() {
    if (::geteuid() != 0) return "device tests need root (loop devices)";
    if (std::system("losetup --version >/dev/null 2>&1") != 0) return "losetup is not installed";
    if (!fs::exists("/dev/loop-control")) return "no /dev/loop-control";
    return std::nullopt;
}

bool deviceTestsRequired() { return std::getenv("CARD_REQUIRE_DEVICE_TESTS") != nullptr; }

LoopCard::LoopCard(Options options) : backing_(dir_.path() / "card.bin") {
    std::vector<std::uint8_t> bytes(options.blocks * 512, 0);
    if (options.randomContents) {
        std::mt19937 random(static_cast<unsigned>(options.blocks * 7919 + 17));
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    }
    writeWholeFile(backing_, bytes);
    name_ = attachLoopDevice(backing_, options.readOnly);
}

LoopCard::~LoopCard() { detachLoopDevice(name_); }

std::string attachLoopDevice(const fs::path& file, bool readOnly) {
    const std::string path =
        runAndCapture(std::string("losetup -f --show ") + (readOnly ? "-r " : "") + "'" + file.string() + "'");
    return fs::path(path).filename().string();
}

void detachLoopDevice(const std::string& name) {
    const std::string command = "losetup -d /dev/" + name + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "warning: %s failed\n", command.c_str());
}

std::vector<std::uint8_t> LoopCard::contents() const {
    std::ifstream in(devicePath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FakeSysfs::FakeSysfs(const std::vector<Disk>& disks) {
    for (const Disk& disk : disks) {
        writeText(root() / "block" / disk.name / "removable", disk.listedRemovable ? "1" : "0");
        struct stat info {};
        const std::string device = disk.device.empty() ? "/dev/" + disk.name : disk.device;
        if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) continue;
        const std::string number =
            std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
        const std::string diskDirName = disk.deviceDirName.empty() ? disk.name : disk.deviceDirName;
        fs::path deviceDir = root() / "devices" / number / diskDirName;
        writeText(deviceDir / "removable", disk.deviceRemovable ? "1" : "0");
        if (disk.asPartition) {
            deviceDir /= diskDirName + "p1";
            writeText(deviceDir / "partition", "1");
        }
        fs::create_directories(root() / "dev" / "block");
        fs::create_symlink(deviceDir, root() / "dev" / "block" / number);
    }
}

FakeSysfs sysfsWithCardAsE(const LoopCard& card) {
    FakeSysfs::Disk disk;
    disk.name = card.deviceName();
    return FakeSysfs({disk});
}

} // namespace cardtest
