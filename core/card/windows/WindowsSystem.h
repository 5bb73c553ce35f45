#pragma once
// The Windows calls about volumes and disks that decide which device is the
// card and which volumes must be taken before it is written, behind an
// interface: tests play back the answers of a real Windows, which Wine does
// not give (it names no disk for a volume and locks nothing).

#include "core/card/AccessMode.h"
#include "core/card/OpenedDevice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace card {

class WindowsDeviceHandle;

// One stretch of a volume on a disk, as IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS
// tells it.
struct DiskExtent {
    std::uint32_t diskNumber = 0;
    std::uint64_t startingOffset = 0;
    std::uint64_t length = 0;
};

// The answer to which disks a volume lies on: its extents, or the error
// number of the query (0 when it answered). ERROR_MORE_DATA: more extents
// than the answer holds, so more than one disk.
struct VolumeExtents {
    std::vector<DiskExtent> extents;
    unsigned long error = 0;
};

// A device's number as IOCTL_STORAGE_GET_DEVICE_NUMBER tells it. Disks and
// CD-ROM drives are counted apart, so the number names a disk only beside
// the disk's type.
struct DeviceNumber {
    unsigned long deviceType = 0;
    std::uint32_t number = 0;
};
inline constexpr unsigned long kFileDeviceDisk = 0x7; // FILE_DEVICE_DISK

// The disk geometry's media type values (MEDIA_TYPE) that the card check
// tells apart: only removable media is taken for a card.
inline constexpr std::int32_t kMediaTypeRemovable = 11; // RemovableMedia
inline constexpr std::int32_t kMediaTypeFixed = 12;     // FixedMedia
inline bool isRemovableMedia(std::int32_t mediaType) { return mediaType == kMediaTypeRemovable; }

// An open volume. Destroying it closes it, which also ends its lock.
class SystemVolume {
public:
    virtual ~SystemVolume() = default;
    virtual VolumeExtents diskExtents() = 0;
    // Where the volume starts on its disk (IOCTL_DISK_GET_PARTITION_INFO_EX);
    // nothing when the system cannot tell.
    virtual std::optional<std::uint64_t> partitionStart() = 0;
    // The number of the device the volume lies on, as
    // IOCTL_STORAGE_GET_DEVICE_NUMBER tells it; nothing when it does not.
    virtual std::optional<DeviceNumber> deviceNumber() = 0;
    // A volume of removable media, as the system's drive type says.
    virtual bool removable() = 0;
    // Each 0, or the error number.
    virtual unsigned long lock() = 0;
    virtual unsigned long dismount() = 0;
    virtual void unlock() = 0;
};

// Query: asks about the volume only, which any user may. Lock: read and
// write, as a lock and dismount need.
enum class VolumeAccess { Query, Lock };

// The error numbers the decisions below look for, spelled here so that
// this header drags in no system header.
inline constexpr unsigned long kErrorInvalidFunction = 1;
inline constexpr unsigned long kErrorNotReady = 21;
inline constexpr unsigned long kErrorNotSupported = 50;
inline constexpr unsigned long kErrorNoMediaInDrive = 1112;
inline constexpr unsigned long kErrorMoreData = 234;

class WindowsSystem {
public:
    virtual ~WindowsSystem() = default;
    // The device path of every volume on the system, with a letter or not
    // ("\\?\Volume{...}", without the trailing backslash).
    virtual std::vector<std::string> volumePaths() = 0;
    // The open volume, or the system's error number.
    virtual Opened<SystemVolume> openVolume(const std::string& devicePath, VolumeAccess access) = 0;
    // Opens a disk or a volume for its blocks, the system's caching off;
    // nothing when it does not open.
    virtual Opened<WindowsDeviceHandle> openDevice(const std::string& devicePath, AccessMode mode) = 0;
};

// The system this program runs on.
std::shared_ptr<WindowsSystem> makeKernelSystem();

} // namespace card
