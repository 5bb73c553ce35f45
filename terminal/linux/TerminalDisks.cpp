#include "terminal/TerminalDisks.h"

#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/card/linux/SysfsDiskDescription.h"
#include "core/card/linux/SysfsDisks.h"
#include "core/card/linux/SysfsFiles.h"
#include "core/desktop/DesktopDisks.h"
#include "core/text/DriveLetters.h"
#include "terminal/linux/TextPasswordAgent.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace cardterm {
namespace {

std::filesystem::path rootFromEnvironment(const char* variable, const std::filesystem::path& fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::filesystem::path(value) : fallback;
}

// "G" or "G:", as a letter is written in the windows or in a path on Windows.
bool isLetterText(std::string_view text) {
    return (text.size() == 1 || (text.size() == 2 && text[1] == ':')) &&
           std::isalpha(static_cast<unsigned char>(text[0]));
}

std::string_view withoutColon(std::string_view letterText) {
    return letterText.size() == 2 && letterText[1] == ':' ? letterText.substr(0, 1) : letterText;
}

// The kernel's number for the medium now in the disk's drive (diskseq, new
// with each card put in); nothing where the kernel does not tell it.
std::optional<std::uint64_t> diskSequence(const std::filesystem::path& sysfsRoot, const std::string& disk) {
    const std::string text = card::readTrimmed(sysfsRoot / "block" / disk / "diskseq");
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<dev_t> blockDeviceNumber(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    return info.st_rdev;
}

// The desktop's disk service with a text password prompt started before its
// first use: only a user who may not open the card gets to it, and the prompt
// stays registered for the service's later calls (the unmounts and the open
// of a write).
class PromptingDiskAccess : public card::DesktopDiskAccess {
public:
    explicit PromptingDiskAccess(std::shared_ptr<card::DesktopDiskAccess> service) : service_(std::move(service)) {}

    DeviceOpen openDevice(const std::string& devicePath, card::AccessMode mode) override {
        startPrompt();
        return service_->openDevice(devicePath, mode);
    }
    Unmount unmountFileSystem(const std::string& devicePath) override {
        startPrompt();
        return service_->unmountFileSystem(devicePath);
    }

private:
    void startPrompt() {
        if (!promptTried_) agent_ = startTextPasswordAgent();
        promptTried_ = true;
    }

    std::shared_ptr<card::DesktopDiskAccess> service_;
    std::unique_ptr<TextPasswordAgent> agent_;
    bool promptTried_ = false;
};

class LinuxTerminalDisks : public TerminalDisks {
public:
    LinuxTerminalDisks()
        : roots_{rootFromEnvironment("CARDIMAGE_SYSFS_ROOT", "/sys"), rootFromEnvironment("CARDIMAGE_DEV_ROOT", "/dev")},
          backend_(roots_, std::make_shared<PromptingDiskAccess>(carddesktop::makeDesktopDiskAccess())) {}

    card::VolumeBackend& backend() override { return backend_; }

    std::optional<HeldDisk> holdDisk(std::string_view driveArgument) override {
        const std::vector<std::string> disks = card::listRemovableDisks(roots_.sysfs);
        const std::optional<std::size_t> index = driveArgument.find('/') == std::string_view::npos
                                                     ? letterIndex(withoutColon(driveArgument), disks)
                                                     : indexOfDevice(std::filesystem::path(driveArgument), disks);
        if (!index) return std::nullopt;
        const std::string& disk = disks[*index];
        const std::optional<dev_t> number = blockDeviceNumber(roots_.dev / disk);
        if (!number) return std::nullopt;
        const card::DiskDescription description = card::describeDisk(roots_, disk);
        const std::string letter(1, card::driveLetterAt(*index));
        std::optional<std::uint64_t> sizeBytes;
        if (!description.sizeUnknown && description.sizeBytes > 0) sizeBytes = description.sizeBytes;
        return HeldDisk{letter, letter + ": " + card::formatDiskDescription(description), sizeBytes, disk, *number,
                        diskSequence(roots_.sysfs, disk), (roots_.dev / disk).string()};
    }

    card::TransferReport whyNoCard(std::string_view driveArgument) override {
        const std::string argument(driveArgument);
        const auto refused = [&](card::OpenFailure failure, long errorNumber = 0) {
            card::TransferReport report = card::reportAtBlock(card::Report::DriveOpenError, 0, errorNumber);
            report.openFailure = failure;
            report.subject = argument;
            return report;
        };
        // A letter, as in the windows: the letters move with the disks.
        if (isLetterText(driveArgument)) return refused(card::OpenFailure::LetterNamesNoDisk);
        struct stat info {};
        if (::stat(argument.c_str(), &info) != 0) return refused(card::OpenFailure::PathDoesNotOpen, errno);
        if (S_ISREG(info.st_mode)) return refused(card::OpenFailure::RegularFile);
        if (S_ISDIR(info.st_mode)) return refused(card::OpenFailure::Folder);
        if (!S_ISBLK(info.st_mode)) return refused(card::OpenFailure::NotADisk);
        const std::optional<card::SysfsDevice> device =
            card::sysfsDeviceOf(roots_.sysfs, major(info.st_rdev), minor(info.st_rdev));
        if (!device) return refused(card::OpenFailure::NotADisk);
        if (device->name != device->diskName()) return refused(card::OpenFailure::Partition);
        if (!card::isRemovableDisk(roots_.sysfs, device->diskDir)) return refused(card::OpenFailure::FixedDisk);
        // A removable disk all the same (one beyond the last letter, say).
        return card::reportOf(card::Report::DriveOpenError);
    }

    // The held disk, and on it the card that was named: another card put into
    // the same reader keeps the disk's number, so the medium is checked too,
    // before anything is unmounted and again on the opened disk.
    card::OpenedDevice openHeldDisk(const HeldDisk& disk, card::AccessMode mode) override {
        if (!disk.number) return card::OpenedDevice::failed(card::OpenFailure::NoSuchCard);
        if (!holdsTheNamedCard(disk)) return card::OpenedDevice::failed(card::OpenFailure::OtherDisk);
        card::OpenedDevice opened = backend_.openHeldDisk(disk.systemName, static_cast<dev_t>(*disk.number), mode);
        if (opened && (!holdsTheNamedCard(disk) || !ofTheHeldSize(*opened, disk))) {
            return card::OpenedDevice::failed(card::OpenFailure::OtherDisk);
        }
        return opened;
    }

private:
    bool holdsTheNamedCard(const HeldDisk& disk) const {
        return !disk.mediaChanges || diskSequence(roots_.sysfs, disk.systemName) == disk.mediaChanges;
    }
    static bool ofTheHeldSize(card::DeviceHandle& device, const HeldDisk& disk) {
        const std::optional<std::uint64_t> size = device.sizeInBytes();
        return !disk.sizeBytes || !size || *size == *disk.sizeBytes;
    }

    static std::optional<std::size_t> letterIndex(std::string_view driveText, const std::vector<std::string>& disks) {
        const std::optional<std::string> disk = card::diskForDriveText(driveText, disks);
        if (!disk) return std::nullopt;
        return static_cast<std::size_t>(std::find(disks.begin(), disks.end(), *disk) - disks.begin());
    }

    // By device number, so that any name of the disk (a link under
    // /dev/disk, say) finds its letter, and a partition finds none.
    std::optional<std::size_t> indexOfDevice(const std::filesystem::path& device,
                                             const std::vector<std::string>& disks) const {
        const std::optional<dev_t> number = blockDeviceNumber(device);
        for (std::size_t index = 0; number && index < disks.size() && index < card::kDriveLetterCount; ++index) {
            if (blockDeviceNumber(roots_.dev / disks[index]) == number) return index;
        }
        return std::nullopt;
    }

    // The disk service's bus connection wants an application object.
    int argc_ = 1;
    char programName_[10] = "cardimage";
    char* argv_[2] = {programName_, nullptr};
    QCoreApplication application_{argc_, argv_};
    card::LinuxDeviceRoots roots_;
    card::LinuxVolumeBackend backend_;
};

// The threads that the disk service's bus connection starts with it take
// none of the signals that end a run (Ctrl-C, a closed terminal, a
// termination): a thread that took them would end the program by them at
// once, past the thread that watches for them (Interruption.h) and without
// its word. They go to the main thread, which ends by them where nothing
// watches. Threads inherit the mask they start with.
class EndingSignalsKeptFromNewThreads {
public:
    EndingSignalsKeptFromNewThreads() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&ending, signal);
        ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    ~EndingSignalsKeptFromNewThreads() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsKeptFromNewThreads(const EndingSignalsKeptFromNewThreads&) = delete;
    EndingSignalsKeptFromNewThreads& operator=(const EndingSignalsKeptFromNewThreads&) = delete;

private:
    sigset_t before_{};
};

} // namespace

std::unique_ptr<TerminalDisks> makeTerminalDisks() {
    const EndingSignalsKeptFromNewThreads keptFromThreads;
    return std::make_unique<LinuxTerminalDisks>();
}

} // namespace cardterm
