#include "terminal/Interruption.h"

#include "core/system/FileSystem.h"
#include "core/system/linux/Descriptor.h"
#include "terminal/TerminalStreams.h"
#include "terminal/TerminalText.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cardterm {
namespace {

sigset_t endingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&signals, signal);
    return signals;
}

// Blocks the signals on the calling thread (and on every thread it starts)
// for as long as it lives, so that they wait for the watch rather than end
// the program at once.
class BlockedSignals {
public:
    explicit BlockedSignals(const sigset_t& signals) { ::pthread_sigmask(SIG_BLOCK, &signals, &before_); }
    // A signal that came after the watch ended takes its usual effect here.
    ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t before_{};
};

} // namespace

// The signals are taken on a thread of their own, as a descriptor's reads:
// that thread may delete files and print, which a signal handler may not
// safely do. Its lock is held by whole() and by the end it makes, so that
// the end finds no change of names halfway.
class Interruption::Watch {
public:
    Watch()
        : signals_(endingSignals()), blocked_(signals_),
          signalFd_(::signalfd(-1, &signals_, SFD_CLOEXEC)), stopFd_(::eventfd(0, EFD_CLOEXEC)) {
        if (signalFd_.get() < 0 || stopFd_.get() < 0) throw std::runtime_error("signals cannot be watched");
        thread_ = std::thread([this] { watch(); });
    }
    ~Watch() {
        const std::uint64_t one = 1;
        while (::write(stopFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void add(std::string path) {
        const std::lock_guard lock(mutex_);
        paths_.push_back(std::move(path));
    }
    void sayWhatIsLeft(std::function<std::string(int)> whatIsLeft) {
        const std::lock_guard lock(mutex_);
        whatIsLeft_ = std::move(whatIsLeft);
    }
    bool whole(const std::function<bool()>& change) {
        const std::lock_guard lock(mutex_);
        return change();
    }
    void stopInsteadOfEnding() {
        const std::lock_guard lock(mutex_);
        stopsInstead_ = true;
    }
    std::optional<int> stopSignal() const {
        const int signal = stopSignal_.load();
        return signal == 0 ? std::nullopt : std::optional<int>(signal);
    }

private:
    void watch() {
        pollfd ready[2] = {{signalFd_.get(), POLLIN, 0}, {stopFd_.get(), POLLIN, 0}};
        int result = 0;
        while ((result = ::poll(ready, 2, -1)) < 0 && errno == EINTR) {
        }
        if (result < 0 || (ready[0].revents & POLLIN) == 0) return;
        signalfd_siginfo received{};
        if (::read(signalFd_.get(), &received, sizeof received) != sizeof received) return;
        const int signal = static_cast<int>(received.ssi_signo);
        std::unique_lock lock(mutex_);
        if (stopsInstead_) {
            // The write stops on its own; further signals wait, blocked, and
            // take no effect before the write has ended.
            stopSignal_ = signal;
            return;
        }
        for (const std::string& path : paths_) card::deleteFile(path);
        if (whatIsLeft_) say(whatIsLeft_(signal));
        ::_exit(128 + signal); // the lock held: nothing changes names before the end
    }

    // The line under whatever the terminal showed last (a progress line, the ^C).
    static void say(const std::string& line) {
        if (line.empty()) return;
        writeText(stderr, std::string(isTerminal(stderr) ? "\n" : "") + "cardimage: " + line + "\n");
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::function<std::string(int)> whatIsLeft_;
    bool stopsInstead_ = false;
    std::atomic<int> stopSignal_{0};
    sigset_t signals_;
    BlockedSignals blocked_;
    card::Descriptor signalFd_;
    card::Descriptor stopFd_;
    std::thread thread_;
};

Interruption::Interruption() : watch_(std::make_unique<Watch>()) {}
Interruption::~Interruption() = default;
void Interruption::add(std::string path) { watch_->add(std::move(path)); }
void Interruption::sayWhatIsLeft(std::function<std::string(int)> whatIsLeft) {
    watch_->sayWhatIsLeft(std::move(whatIsLeft));
}
bool Interruption::whole(const std::function<bool()>& change) { return watch_->whole(change); }
void Interruption::stopInsteadOfEnding() { watch_->stopInsteadOfEnding(); }
bool Interruption::stopRequested() const { return watch_->stopSignal().has_value(); }
std::optional<int> Interruption::stopSignal() const { return watch_->stopSignal(); }

} // namespace cardterm
