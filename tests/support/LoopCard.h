#pragma once
// A real block device for tests: a loop device over a file of random bytes,
// made to look like a removable card through a sysfs tree of the test's own
// (the backend's sysfs root). Needs root and losetup; tests skip without them.

#include "core/card/linux/LinuxVolumeBackend.h"
#include "tests/support/DeviceTestsRequired.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cardtest {

// Why device tests cannot run here, or nothing when they can. Where device
// tests are required (deviceTestsRequired(): CARD_REQUIRE_DEVICE_TESTS=1, as
// on CI), tests fail instead of skipping.
std::optional<std::string> loopDevicesUnavailable();

// A loop device over the file; its name (loopN). Throws when losetup fails.
std::string attachLoopDevice(const std::filesystem::path& file, bool readOnly = false, bool scanPartitions = false,
                             std::uint32_t sectorSize = 512);
void detachLoopDevice(const std::string& name);

class LoopCard {
public:
    struct Options {
        std::uint64_t blocks = 3446;
        bool readOnly = false;
        bool randomContents = true; // otherwise zeros
        // A partition table with one partition from block 2048 to the end,
        // as cards come from the shop; the kernel shows it as loopNp1.
        bool partitioned = false;
        // With partitioned: that many partitions of equal size from block
        // 2048 on (loopNp1, loopNp2 ...), as a card that a camera split.
        int partitions = 1;
        // The card's sector size: 4096 for the rare card whose sectors are
        // larger than a block.
        std::uint32_t sectorSize = 512;
    };
    explicit LoopCard(Options options);
    ~LoopCard();
    LoopCard(const LoopCard&) = delete;
    LoopCard& operator=(const LoopCard&) = delete;

    const std::string& deviceName() const { return name_; } // loopN
    std::string devicePath() const { return "/dev/" + name_; }
    std::string partitionPath(int number = 1) const { return devicePath() + "p" + std::to_string(number); }
    const std::filesystem::path& backingFile() const { return backing_; }
    std::vector<std::uint8_t> contents() const; // read back through the device
    // As a card pulled from its reader: the kernel sets the disk's size to 0,
    // and reads then come back empty. Throws when losetup fails.
    void pullOut();

private:
    void waitForPartition(int number) const;

    TempDir dir_;
    std::filesystem::path backing_;
    std::string name_;
};

// A sysfs tree (block/, dev/block/) in which the given loop devices are
// removable disks (drive letters follow kernel name order), with the
// partitions that the kernel shows of them. Each entry's
// removable flag can be set apart from what the listing shows, to model a
// name that moved to another disk between lookup and open.
class FakeSysfs {
public:
    struct Disk {
        std::string name;         // loopN: listed under block/ and opened as /dev/loopN
        bool listedRemovable = true;
        bool deviceRemovable = true; // the flag behind dev/block/MAJ:MIN
        std::string deviceDirName;   // name of the disk behind dev/block (defaults to name)
        bool asPartition = false;    // dev/block/MAJ:MIN is a partition of that disk
        std::string device;          // the block device behind the name (defaults to /dev/NAME),
                                     // for a dev root of the test's own that links other names to it
    };
    explicit FakeSysfs(const std::vector<Disk>& disks);
    const std::filesystem::path& root() const { return dir_.path(); }
    card::LinuxDeviceRoots roots(std::filesystem::path dev = "/dev") const { return {root(), std::move(dev)}; }

private:
    void mirrorPartitions(const std::string& name, const std::filesystem::path& deviceDir);

    TempDir dir_;
};

// Convenience: the loop card as drive E and nothing else.
FakeSysfs sysfsWithCardAsE(const LoopCard& card);

// A file system made on a device (mkfs.TYPE) and mounted on a folder of its
// own; unmounted again when destroyed, if something has not done so already.
class MountedFileSystem {
public:
    MountedFileSystem(const std::string& devicePath, const std::string& type);
    ~MountedFileSystem();
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;

    const std::filesystem::path& mountPoint() const { return dir_.path(); }
    bool isMounted() const; // as this process's mount table says

private:
    TempDir dir_;
};

} // namespace cardtest
