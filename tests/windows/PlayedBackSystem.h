#pragma once
// A Windows system whose answers about volumes and disks the test writes
// down, as a real Windows gives them (Wine gives none of them): which disks a
// volume lies on, whether a lock comes, whether a dismount does. Every call
// is recorded in the order made. A disk's blocks are an ordinary file, opened
// through the backend's own handle class, with the media type, sector size and
// write protection the test gives, its disk number the one its path ends in.
// Its requests are held to Windows' rules for a disk opened past the cache:
// whole sectors at whole-sector places, from memory aligned to the sector
// (else ERROR_INVALID_PARAMETER), and no write into a stretch of a listed
// volume that is mounted, neither locked nor dismounted (else
// ERROR_ACCESS_DENIED).

#include "core/card/windows/WindowsDeviceHandle.h"
#include "core/card/windows/WindowsSystem.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cardtest {

struct PlayedVolume {
    card::VolumeExtents extents{};
    // One answer per try at the lock, the last one repeated; none: locked at once.
    std::vector<unsigned long> lockAnswers{};
    unsigned long dismountAnswer = 0;
    // One answer per open for the lock, the last one repeated (0: it opens);
    // none: it opens at once.
    std::vector<unsigned long> lockOpenAnswers{};
    std::optional<std::uint64_t> partitionStart{}; // none: the system cannot tell
    std::optional<card::DeviceNumber> deviceNumber{}; // none: the system does not tell
    bool removable = true;
    std::size_t lockOpens = 0; // opens for the lock so far
    // Its file system's state: Windows refuses a write through the disk into
    // a mounted volume's stretches unless the volume is locked or dismounted.
    bool locked = false;
    bool dismounted = false;
};

// What the card's disk answers besides its blocks.
struct PlayedDisk {
    std::string file{}; // holds its blocks
    std::int32_t mediaType = card::kMediaTypeRemovable;
    std::size_t sectorBytes = 512; // requests not made of whole sectors fail with ERROR_INVALID_PARAMETER
    bool writeProtected = false;
    // From this request on (counted from 0, reads and writes alike), every
    // request fails with this error number, as when the card is pulled out.
    std::optional<std::size_t> goneFromRequest{};
    unsigned long goneError = 0;
    std::optional<std::uint64_t> unreadableByte{}; // a read that covers it fails with ERROR_CRC
    // What the handle says its disk's number is, where not the one its path ends in.
    std::optional<std::uint32_t> diskNumber{};
    // The drive's media-change count (IOCTL_STORAGE_CHECK_VERIFY2): one up
    // for each card put in. None: the drive keeps no count.
    std::optional<std::uint32_t> mediaChanges{};
};

class PlayedBackSystem : public card::WindowsSystem {
public:
    // By device path: the letters' ("\\.\E:") and the volumes' own names.
    std::map<std::string, PlayedVolume> volumes;
    // What the volume search lists, in order.
    std::vector<std::string> listed;
    // Device path of a disk -> its answers.
    std::map<std::string, PlayedDisk> disks;

    // "open PATH query|lock", "extents PATH", "partition PATH", "number PATH",
    // "type PATH", "lock PATH", "dismount PATH", "unlock PATH", "close PATH"
    // (opened for the lock), "done PATH" (opened to ask), "open disk PATH",
    // "writable disk PATH", "update disk PATH" (the new layout told),
    // "close disk PATH".
    std::vector<std::string> calls;
    // Every request the disks were sent: "read|write FIRST_BYTE +BYTES".
    std::vector<std::string> requests;
    // Sees each call as it is made, before it is answered.
    std::function<void(const std::string&)> onCall;
    // Sees each request to a disk as it is made, before it is answered.
    std::function<void(const std::string&)> onRequest;
    // Held while a call or a request is recorded and seen: several cards
    // are written from threads of their own. The lists are read once the
    // run is over.
    std::recursive_mutex recording;

    std::vector<std::string> volumePaths() override;
    card::Opened<card::SystemVolume> openVolume(const std::string& devicePath, card::VolumeAccess access) override;
    card::Opened<card::WindowsDeviceHandle> openDevice(const std::string& devicePath, card::AccessMode mode) override;

    void record(const std::string& call);
};

// The calls of `calls` that start with one of `kinds` ("lock", "unlock", ...).
std::vector<std::string> callsOf(const std::vector<std::string>& calls, const std::vector<std::string>& kinds);

} // namespace cardtest
