#pragma once
// Which disk a drive letter names, as sysfs and udev tell it: kernel name,
// size, make and model, file system labels.

#include "core/card/DiskDescription.h"
#include "core/card/linux/LinuxDeviceRoots.h"

#include <string>

namespace card {

DiskDescription describeDisk(const LinuxDeviceRoots& roots, const std::string& name);

} // namespace card
