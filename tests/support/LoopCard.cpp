/*
 * Makes real block devices for tests out of files. LoopCard writes a backing file of zeros or
 * seeded random bytes, can partition it with sfdisk, attaches it with losetup and waits until the
 * partition shows up. FakeSysfs writes a small tree shaped like sysfs for chosen disks, with
 * removable flags, device numbers and sizes copied from the kernel's own entries, plus a dev/block
 * link for each number. MountedFileSystem formats a device and mounts it. Every step runs through
 * the shell, and runAndCapture throws when a command cannot start or exits with an error.
 */
#include "tests/support/LoopCard.h"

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

// Collects stdout in 256-byte chunks and strips trailing newlines and spaces, so "/dev/loop3\n"
// becomes "/dev/loop3".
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

// Creates missing parent directories, then overwrites the file with the text and a newline, as
// sysfs files end.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

} // namespace

// The checks run in order and only the first failing one is reported.
std::optional<std::string> loopDevicesUnavailable() {
    if (::geteuid() != 0) return "device tests need root (loop devices)";
    if (std::system("losetup --version >/dev/null 2>&1") != 0) return "losetup is not installed";
    if (!fs::exists("/dev/loop-control")) return "no /dev/loop-control";
    return std::nullopt;
}

namespace {

// sfdisk's input, as a shell command that prints it: the partitions from
// block 2048 on, of equal size, the last one to the card's end.
std::string partitionTable(const LoopCard::Options& options) {
    // The first partition starts at block 2048. For example, with 10240 blocks and 2 partitions,
    // size is (10240 - 2048) / 2 = 4096, giving "start=2048, size=4096" and then "start=6144".
    const std::uint64_t size = (options.blocks - 2048) / static_cast<std::uint64_t>(options.partitions);
    std::string lines;
    for (int number = 1; number <= options.partitions; ++number) {
        const std::uint64_t start = 2048 + size * static_cast<std::uint64_t>(number - 1);
        const bool last = number == options.partitions;
        // The last line has no size, so sfdisk runs it to the card's end and it takes the
        // remainder of the division. The backslash-n is literal, and printf turns it into a
        // newline.
        lines += "start=" + std::to_string(start) + (last ? "" : ", size=" + std::to_string(size)) + "\\n";
    }
    return "printf '" + lines + "'";
}

} // namespace

// The backing file is blocks * 512 bytes; the random seed depends only on the block count, so
// equal options give equal contents.
LoopCard::LoopCard(Options options) : backing_(dir_.path() / "card.bin") {
    std::vector<std::uint8_t> bytes(options.blocks * 512, 0);
    if (options.randomContents) {
        std::mt19937 random(static_cast<unsigned>(options.blocks * 7919 + 17));
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    }
    writeWholeFile(backing_, bytes);
    // The table goes into the file before the attach, so the -P scan at attach time can find it.
    if (options.partitioned) runAndCapture(partitionTable(options) + " | sfdisk -q '" + backing_.string() + "'");
    name_ = attachLoopDevice(backing_, options.readOnly, options.partitioned, options.sectorSize);
    if (options.partitioned) waitForPartition(options.partitions);
}

// The partition scan at attach time does not always come through at once;
// asking the kernel to add what the table holds makes it certain.
void LoopCard::waitForPartition(int number) const {
    // The kernel names partition directories after the disk, so partition 2 of loop3 is
    // /sys/block/loop3/loop3p2. The loop tries up to 50 times, 20 ms apart (about 1 s).
    const fs::path partition = fs::path("/sys/block") / name_ / (name_ + "p" + std::to_string(number));
    for (int attempt = 0; attempt < 50 && !fs::exists(partition); ++attempt) {
        std::system(("partx -a " + devicePath() + " >/dev/null 2>&1").c_str());
        ::usleep(20'000);
    }
    // Only the given number is checked; the constructor passes the highest one.
    if (!fs::exists(partitionPath(number))) throw std::runtime_error("no partition device " + partitionPath(number));
}

LoopCard::~LoopCard() { detachLoopDevice(name_); }

std::string attachLoopDevice(const fs::path& file, bool readOnly, bool scanPartitions, std::uint32_t sectorSize) {
    // -f takes the first free device and --show prints its path; the file name is single-quoted
    // for the shell.
    const std::string path = runAndCapture(std::string("losetup -f --show ") + (readOnly ? "-r " : "") +
                                           (scanPartitions ? "-P " : "") + "--sector-size " +
                                           std::to_string(sectorSize) + " '" + file.string() + "'");
    // Returns only the device name, for example "loop3" from "/dev/loop3".
    return fs::path(path).filename().string();
}

void detachLoopDevice(const std::string& name) {
    const std::string command = "losetup -d /dev/" + name + " >/dev/null 2>&1";
    // This only warns, because both destructors call it and a throw there would end the program.
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "warning: %s failed\n", command.c_str());
}

void LoopCard::pullOut() {
    // Empties the backing file, then losetup -c makes the loop device read its size again, so the
    // device becomes empty, as a pulled card.
    fs::resize_file(backing_, 0);
    runAndCapture("losetup -c " + devicePath());
}

std::vector<std::uint8_t> LoopCard::contents() const {
    // Reads the device through its /dev node and the kernel, not the backing file.
    std::ifstream in(devicePath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FakeSysfs::FakeSysfs(const std::vector<Disk>& disks) {
    for (const Disk& disk : disks) {
        // The removable entry under block/NAME is always written; a disk whose device path is not
        // a block device gets nothing more.
        writeText(root() / "block" / disk.name / "removable", disk.listedRemovable ? "1" : "0");
        struct stat info {};
        const std::string device = disk.device.empty() ? "/dev/" + disk.name : disk.device;
        if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) continue;
        const std::string number =
            std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
        // What the drive list says of the disk: its number and size, as the
        // kernel's own entry has them.
        writeText(root() / "block" / disk.name / "dev", number);
        std::string sectors;
        // The size in sectors is copied only when the kernel's entry for that number can be read.
        if (std::ifstream(fs::path("/sys/dev/block") / number / "size") >> sectors)
            writeText(root() / "block" / disk.name / "size", sectors);
        const std::string diskDirName = disk.deviceDirName.empty() ? disk.name : disk.deviceDirName;
        fs::path deviceDir = root() / "devices" / number / diskDirName;
        writeText(deviceDir / "removable", disk.deviceRemovable ? "1" : "0");
        // A disk listed as a partition gets a nested p1 directory marked as one, and its dev/block
        // link points there.
        if (disk.asPartition) {
            deviceDir /= diskDirName + "p1";
            writeText(deviceDir / "partition", "1");
        }
        fs::create_directories(root() / "dev" / "block");
        fs::create_symlink(deviceDir, root() / "dev" / "block" / number);
        if (!disk.asPartition) mirrorPartitions(disk.name, deviceDir);
    }
}

void FakeSysfs::mirrorPartitions(const std::string& name, const fs::path& deviceDir) {
    std::error_code error;
    // The error code lets a missing /sys/block entry give an empty loop rather than a throw.
    for (const auto& entry : fs::directory_iterator(fs::path("/sys/block") / name, error)) {
        std::string number;
        // Only entries with a partition file and a readable dev number are partitions; each one is
        // copied under both the device directory and block/NAME, and gets its own dev/block link.
        if (!fs::exists(entry.path() / "partition") || !(std::ifstream(entry.path() / "dev") >> number)) continue;
        const std::string partition = entry.path().filename().string();
        for (const fs::path& dir : {deviceDir / partition, root() / "block" / name / partition}) {
            writeText(dir / "partition", "1");
            writeText(dir / "dev", number);
        }
        fs::create_symlink(deviceDir / partition, root() / "dev" / "block" / number);
    }
}

FakeSysfs sysfsWithCardAsE(const LoopCard& card) {
    FakeSysfs::Disk disk;
    // A Disk with all other fields at their defaults, named after the loop device.
    disk.name = card.deviceName();
    return FakeSysfs({disk});
}

MountedFileSystem::MountedFileSystem(const std::string& devicePath, const std::string& type) {
    // A failure of either mkfs or mount throws through runAndCapture.
    runAndCapture("mkfs." + type + " " + devicePath + " >/dev/null 2>&1");
    runAndCapture("mount " + devicePath + " '" + mountPoint().string() + "'");
}

MountedFileSystem::~MountedFileSystem() {
    // Unmounts only what is still listed, so a test that unmounted it already leaves nothing to
    // do; a failed umount is ignored.
    if (isMounted()) std::system(("umount '" + mountPoint().string() + "'").c_str());
}

bool MountedFileSystem::isMounted() const {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point;
    std::string rest;
    // Each line of /proc/self/mounts begins with the device and the mount point; the rest of the
    // line is skipped.
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        if (point == mountPoint().string()) return true;
    }
    return false;
}

} // namespace cardtest
