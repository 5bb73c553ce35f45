#pragma once
// Where the Linux backend looks at the system: sysfs, the device nodes and
// udev's records. Parameters so that tests can present a real loop device as a
// removable disk through a sysfs tree of their own.

#include <filesystem>

namespace card {

struct LinuxDeviceRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    std::filesystem::path udevData = "/run/udev/data"; // file system labels, where udev runs
};

} // namespace card
