#pragma once
// A Windows system whose answers about volumes and disks the test writes
// down, as a real Windows gives them (Wine gives none of them): which disks a
// volume lies on, whether a lock comes, whether a dismount does. Every call
// is recorded in the order made. A disk's blocks are an ordinary file, opened
// through the backend's own handle class and reported as removable media, its
// disk number the one its path ends in.

#include "WindowsDeviceHandle.h"
#include "WindowsSystem.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cardtest {

struct PlayedVolume {
    card::VolumeExtents extents;
    // One answer per try at the lock, the last one repeated; none: locked at once.
    std::vector<unsigned long> lockAnswers;
    unsigned long dismountAnswer = 0;
    bool opensForLock = true;
};

class PlayedBackSystem : public card::WindowsSystem {
public:
    // By device path: the letters' ("\\.\E:") and the volumes' own names.
    std::map<std::string, PlayedVolume> volumes;
    // What the volume search lists, in order.
    std::vector<std::string> listed;
    // Device path of a disk -> the file that holds its blocks.
    std::map<std::string, std::string> disks;

    // "open PATH query|lock", "extents PATH", "lock PATH", "dismount PATH",
    // "unlock PATH", "close PATH" (opened for the lock), "done PATH" (opened
    // to ask), "open disk PATH", "close disk PATH".
    std::vector<std::string> calls;
    // Sees each call as it is made, before it is answered.
    std::function<void(const std::string&)> onCall;

    std::vector<std::string> volumePaths() override;
    std::unique_ptr<card::SystemVolume> openVolume(const std::string& devicePath, card::VolumeAccess access) override;
    card::Opened<card::WindowsDeviceHandle> openDevice(const std::string& devicePath, card::AccessMode mode) override;

    void record(const std::string& call);
};

// The calls of `calls` that start with one of `kinds` ("lock", "unlock", ...).
std::vector<std::string> callsOf(const std::vector<std::string>& calls, const std::vector<std::string>& kinds);

} // namespace cardtest
