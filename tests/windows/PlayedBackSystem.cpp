#include "PlayedBackSystem.h"

#include <windows.h>

namespace cardtest {
namespace {

class PlayedBackVolume final : public card::SystemVolume {
public:
    PlayedBackVolume(PlayedBackSystem& system, std::string path, card::VolumeAccess access,
                     const PlayedVolume& answers)
        : system_(system), path_(std::move(path)), access_(access), answers_(answers) {}
    ~PlayedBackVolume() override { system_.record((access_ == card::VolumeAccess::Query ? "done " : "close ") + path_); }

    card::VolumeExtents diskExtents() override {
        system_.record("extents " + path_);
        return answers_.extents;
    }
    unsigned long lock() override {
        system_.record("lock " + path_);
        if (answers_.lockAnswers.empty()) return 0;
        const unsigned long answer = answers_.lockAnswers[std::min(tries_, answers_.lockAnswers.size() - 1)];
        ++tries_;
        return answer;
    }
    unsigned long dismount() override {
        system_.record("dismount " + path_);
        return answers_.dismountAnswer;
    }
    void unlock() override { system_.record("unlock " + path_); }

private:
    PlayedBackSystem& system_;
    std::string path_;
    card::VolumeAccess access_;
    const PlayedVolume& answers_;
    std::size_t tries_ = 0;
};

// The file's handle, reporting removable media as a card's disk does.
class PlayedBackDisk final : public card::WindowsDeviceHandle {
public:
    PlayedBackDisk(PlayedBackSystem& system, std::string path, HANDLE file)
        : WindowsDeviceHandle(file), system_(system), path_(std::move(path)), file_(file) {}
    ~PlayedBackDisk() override { system_.record("close disk " + path_); }

    std::optional<std::int32_t> queryMediaType() override { return card::kMediaTypeRemovable; }
    // The number at the end of "\\.\PhysicalDriveN".
    std::optional<std::uint32_t> diskNumber() override {
        const std::size_t digits = path_.find_last_not_of("0123456789") + 1;
        if (digits == path_.size()) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(path_.substr(digits)));
    }
    std::optional<std::uint64_t> sizeInBytes() override {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file_, &size)) return std::nullopt;
        return static_cast<std::uint64_t>(size.QuadPart);
    }

private:
    PlayedBackSystem& system_;
    std::string path_;
    HANDLE file_;
};

} // namespace

void PlayedBackSystem::record(const std::string& call) {
    if (onCall) onCall(call);
    calls.push_back(call);
}

std::vector<std::string> PlayedBackSystem::volumePaths() { return listed; }

std::unique_ptr<card::SystemVolume> PlayedBackSystem::openVolume(const std::string& devicePath,
                                                                  card::VolumeAccess access) {
    record("open " + devicePath + (access == card::VolumeAccess::Query ? " query" : " lock"));
    const auto found = volumes.find(devicePath);
    if (found == volumes.end()) return nullptr;
    if (access == card::VolumeAccess::Lock && !found->second.opensForLock) return nullptr;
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
    const HANDLE file = ::CreateFileA(found->second.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return card::Opened<card::WindowsDeviceHandle>::failed(card::OpenFailure::SystemRefused,
                                                               static_cast<long>(::GetLastError()));
    }
    return std::make_unique<PlayedBackDisk>(*this, devicePath, file);
}

std::vector<std::string> callsOf(const std::vector<std::string>& calls, const std::vector<std::string>& kinds) {
    std::vector<std::string> chosen;
    for (const std::string& call : calls)
        for (const std::string& kind : kinds)
            if (call.rfind(kind + " ", 0) == 0) {
                chosen.push_back(call);
                break;
            }
    return chosen;
}

} // namespace cardtest
