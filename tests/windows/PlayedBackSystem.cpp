/*
 * Plays back the test's written answers as a Windows system. Volumes and disks are looked up by
 * device path in the maps, each open and query is logged in `calls`, and each disk request is
 * logged in `requests`. A volume handle reads and writes the PlayedVolume entry it was opened on,
 * so a lock or dismount changes state that later disk writes and later handles see. A disk is the
 * test's file opened unbuffered, with its requests passed through a layer that refuses misaligned,
 * post-removal, unreadable or mounted-volume requests before the file sees them.
 */
#include "tests/windows/PlayedBackSystem.h"

#include <windows.h>

namespace cardtest {
namespace {

// Holds references to the system and to its map entry, and both must outlive it; each method logs
// its call, then answers from the entry.
class PlayedBackVolume final : public card::SystemVolume {
public:
    PlayedBackVolume(PlayedBackSystem& system, std::string path, card::VolumeAccess access, PlayedVolume& answers)
        : system_(system), path_(std::move(path)), access_(access), answers_(answers) {}
    // Destruction is the close: it is logged as "done" for a query open and as "close" for a lock
    // open.
    ~PlayedBackVolume() override { system_.record((access_ == card::VolumeAccess::Query ? "done " : "close ") + path_); }

    card::VolumeExtents diskExtents() override {
        system_.record("extents " + path_);
        return answers_.extents;
    }
    std::optional<std::uint64_t> partitionStart() override {
        system_.record("partition " + path_);
        return answers_.partitionStart;
    }
    std::optional<card::DeviceNumber> deviceNumber() override {
        system_.record("number " + path_);
        return answers_.deviceNumber;
    }
    bool removable() override {
        system_.record("type " + path_);
        return answers_.removable;
    }
    unsigned long lock() override {
        system_.record("lock " + path_);
        unsigned long answer = 0;
        // tries_ is counted per handle, so a volume opened again starts lockAnswers from the
        // first; past the end the last answer repeats, e.g. {5, 0} gives 5, then 0 on every later
        // try.
        if (!answers_.lockAnswers.empty()) answer = answers_.lockAnswers[std::min(tries_, answers_.lockAnswers.size() - 1)];
        ++tries_;
        // Only a success marks the volume locked, which from then on lets disk writes into its
        // stretches through.
        if (answer == 0) answers_.locked = true;
        return answer;
    }
    unsigned long dismount() override {
        system_.record("dismount " + path_);
        if (answers_.dismountAnswer == 0) answers_.dismounted = true;
        return answers_.dismountAnswer;
    }
    void unlock() override {
        system_.record("unlock " + path_);
        // Only the lock mark is cleared; a dismounted mark stays, so the stretch stays writable.
        answers_.locked = false;
    }

private:
    PlayedBackSystem& system_;
    std::string path_;
    card::VolumeAccess access_;
    PlayedVolume& answers_;
    std::size_t tries_ = 0;
};

// Whether a write of `size` bytes at `offset` of disk `diskNumber` reaches a
// stretch of a listed volume whose file system is mounted.
bool reachesAMountedVolume(const PlayedBackSystem& system, std::optional<std::uint32_t> diskNumber,
                           std::uint64_t offset, std::size_t size) {
    // A disk that tells no number is never refused on account of a volume.
    if (!diskNumber) return false;
    for (const std::string& path : system.listed) {
        const auto found = system.volumes.find(path);
        // Only listed volumes are checked, and a listed path with no entry, or a locked or
        // dismounted one, refuses nothing.
        if (found == system.volumes.end() || found->second.locked || found->second.dismounted) continue;
        for (const card::DiskExtent& extent : found->second.extents.extents) {
            // Overlap of half-open ranges: for an extent at 4 MiB of 2 MiB, a write of 512 bytes
            // at 6 MiB fails 6 MiB < 6 MiB and is let through.
            if (extent.diskNumber == *diskNumber && offset < extent.startingOffset + extent.length &&
                extent.startingOffset < offset + size)
                return true;
        }
    }
    return false;
}

// The disk's requests as a real disk opened past the cache takes them, and
// none at all once the card has gone.
class PlayedBackRequests final : public card::RequestDevice {
public:
    // Holds references to the system, the disk's answers and the kernel device; all must outlive
    // it.
    PlayedBackRequests(PlayedBackSystem& system, const PlayedDisk& disk, std::optional<std::uint32_t> diskNumber,
                       card::RequestDevice& kernel)
        : system_(system), disk_(disk), diskNumber_(diskNumber), kernel_(kernel) {}

    card::RequestRead readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        // Checked in order: the recorded refusal (card gone, misalignment), then the unreadable
        // byte, then the read reaches the file.
        if (const unsigned long error = refusal("read", offset, bytes.data(), bytes.size()))
            return {{card::BlockRead::Status::Error, static_cast<long>(error)}, 0};
        // A read of 4096 bytes at block 1008 covers byte 1013 * 512 + 100, so it fails with
        // ERROR_CRC and nothing read.
        if (disk_.unreadableByte && *disk_.unreadableByte >= offset && *disk_.unreadableByte < offset + bytes.size())
            return {{card::BlockRead::Status::Error, ERROR_CRC}, 0};
        return kernel_.readAt(offset, bytes);
    }
    card::BlockWrite writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (const unsigned long error = refusal("write", offset, bytes.data(), bytes.size()))
            return {false, static_cast<long>(error)};
        // Tested after refusal() so that a denied write is still recorded as a request.
        if (reachesAMountedVolume(system_, diskNumber_, offset, bytes.size())) return {false, ERROR_ACCESS_DENIED};
        return kernel_.writeAt(offset, bytes);
    }
    long flush() override { return kernel_.flush(); }
    long earlyEndErrorNumber() const override { return kernel_.earlyEndErrorNumber(); }

private:
    unsigned long refusal(const char* kind, std::uint64_t offset, const void* memory, std::size_t size) {
        const std::lock_guard lock(system_.recording);
        // The index counts the system's whole requests list, all disks together, since it was last
        // cleared.
        const std::size_t index = system_.requests.size();
        system_.requests.push_back(std::string(kind) + " " + std::to_string(offset) + " +" + std::to_string(size));
        if (system_.onRequest) system_.onRequest(system_.requests.back());
        // With goneFromRequest 2, the first two requests pass and the third and every later one
        // fail with goneError.
        if (disk_.goneFromRequest && index >= *disk_.goneFromRequest) return disk_.goneError;
        // With 2048-byte sectors, a request at offset 512, or of 512 bytes, fails; offset 4096
        // with size 2048 passes.
        if (offset % disk_.sectorBytes != 0 || size % disk_.sectorBytes != 0) return ERROR_INVALID_PARAMETER;
        if (reinterpret_cast<std::uintptr_t>(memory) % disk_.sectorBytes != 0) return ERROR_INVALID_PARAMETER;
        return 0;
    }

    PlayedBackSystem& system_;
    const PlayedDisk& disk_;
    std::optional<std::uint32_t> diskNumber_;
    card::RequestDevice& kernel_;
};

// The file's handle, answering as the played disk does.
class PlayedBackDisk final : public card::WindowsDeviceHandle {
public:
    PlayedBackDisk(PlayedBackSystem& system, std::string path, HANDLE file, const PlayedDisk& answers)
        : WindowsDeviceHandle(file), system_(system), path_(std::move(path)), file_(file), answers_(answers) {
        // The factory captures this, so diskNumber() is asked each time the base handle builds its
        // request device; the update and close callbacks only record.
        playBack({[this, &system, &answers](card::RequestDevice& kernel) -> std::unique_ptr<card::RequestDevice> {
                      return std::make_unique<PlayedBackRequests>(system, answers, diskNumber(), kernel);
                  },
                  [&system, path = path_] { system.record("update disk " + path); },
                  [&system, path = path_] { system.record("close disk " + path); }});
    }

    std::optional<bool> isRemovable() override { return card::isRemovableMedia(answers_.mediaType); }
    // The number at the end of "\\.\PhysicalDriveN".
    std::optional<std::uint32_t> diskNumber() override {
        if (answers_.diskNumber) return answers_.diskNumber;
        // For "\\.\PhysicalDrive12" the last non-digit is the 'e', so "12" is parsed; a path
        // ending in ':' leaves no digits and gives no number.
        const std::size_t digits = path_.find_last_not_of("0123456789") + 1;
        if (digits == path_.size()) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(path_.substr(digits)));
    }
    std::optional<std::uint64_t> sizeInBytes() override {
        LARGE_INTEGER size{};
        // The size is the file's own, so the tests resize or rewrite the file to change the card's
        // length.
        if (!::GetFileSizeEx(file_, &size)) return std::nullopt;
        return static_cast<std::uint64_t>(size.QuadPart);
    }
    std::size_t sectorBytes() override { return answers_.sectorBytes; }
    std::optional<std::uint32_t> mediaChangeCount() override { return answers_.mediaChanges; }
    bool writeProtected() override {
        system_.record("writable disk " + path_);
        return answers_.writeProtected;
    }

private:
    PlayedBackSystem& system_;
    std::string path_;
    HANDLE file_;
    const PlayedDisk& answers_;
};

} // namespace

void PlayedBackSystem::record(const std::string& call) {
    // onCall runs under the lock and before the call is appended, so an observer sees the card's
    // state before the call is answered.
    const std::lock_guard lock(recording);
    if (onCall) onCall(call);
    calls.push_back(call);
}

std::vector<std::string> PlayedBackSystem::volumePaths() { return listed; }

card::Opened<card::SystemVolume> PlayedBackSystem::openVolume(const std::string& devicePath,
                                                              card::VolumeAccess access) {
    record("open " + devicePath + (access == card::VolumeAccess::Query ? " query" : " lock"));
    const auto found = volumes.find(devicePath);
    // The open is recorded even for an unknown path, which is refused with ERROR_FILE_NOT_FOUND.
    if (found == volumes.end()) return card::Opened<card::SystemVolume>::failed(card::OpenFailure::SystemRefused, ERROR_FILE_NOT_FOUND);
    if (access == card::VolumeAccess::Lock) {
        const std::vector<unsigned long>& answers = found->second.lockOpenAnswers;
        // lockOpens lives in the map entry, so it counts opens for the lock across every handle; a
        // refused open makes no handle, so no close is logged.
        std::size_t& tries = found->second.lockOpens;
        const unsigned long answer = answers.empty() ? 0 : answers[std::min(tries, answers.size() - 1)];
        ++tries;
        if (answer != 0) return card::Opened<card::SystemVolume>::failed(card::OpenFailure::SystemRefused, static_cast<long>(answer));
    }
    // The handle keeps a reference to the map entry, which stays valid as long as the entry is not
    // erased.
    return std::make_unique<PlayedBackVolume>(*this, devicePath, access, found->second);
}

card::Opened<card::WindowsDeviceHandle> PlayedBackSystem::openDevice(const std::string& devicePath,
                                                                      card::AccessMode mode) {
    record("open disk " + devicePath);
    const auto found = disks.find(devicePath);
    if (found == disks.end()) {
        return card::Opened<card::WindowsDeviceHandle>::failed(card::OpenFailure::SystemRefused, ERROR_FILE_NOT_FOUND);
    }
    const DWORD access = mode == card::AccessMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const HANDLE file = ::CreateFileA(found->second.file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The file's open error is passed on as the system's reason.
        return card::Opened<card::WindowsDeviceHandle>::failed(card::OpenFailure::SystemRefused,
                                                               static_cast<long>(::GetLastError()));
    }
    return std::make_unique<PlayedBackDisk>(*this, devicePath, file, found->second);
}

// Keeps the calls in their order; a call matches when it starts with a kind and a space, so "lock"
// takes neither "unlock X" nor "lockX", while "open" also takes "open disk X".
std::vector<std::string> callsOf(const std::vector<std::string>& calls, const std::vector<std::string>& kinds) {
    std::vector<std::string> chosen;
    for (const std::string& call : calls)
        for (const std::string& kind : kinds)
            if (call.rfind(kind + " ", 0) == 0) {
                chosen.push_back(call);
                // Stops at the first kind that matches, so a call that matches two kinds is kept
                // once.
                break;
            }
    return chosen;
}

} // namespace cardtest
