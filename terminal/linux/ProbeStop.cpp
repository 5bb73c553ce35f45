/*
 * Lets a probe ask for SIGINT, SIGHUP or SIGTERM instead of being ended by them. Construction
 * blocks the three on the calling thread and opens a non-blocking signalfd for them. requested()
 * reads one pending signal and keeps it. endAsAsked() puts back the earlier mask and raises that
 * signal with its default action. Destruction also restores the mask, so a signal still pending
 * then takes effect.
 */
#include "terminal/ProbeStop.h"

#include "core/system/linux/Descriptor.h"

#include <cerrno>
#include <csignal>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace cardterm {

// The signals blocked on the calling thread and read, when asked, from a
// descriptor: no handler, and nothing shared with one.
class ProbeStop::Signals {
public:
    Signals() {
        sigemptyset(&signals_);
        for (const int signal : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&signals_, signal);
        ::pthread_sigmask(SIG_BLOCK, &signals_, &before_);
        descriptor_.emplace(::signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK));
        // The destructor does not run when the constructor throws, so the mask is put back here
        // first.
        if (descriptor_->get() < 0) {
            ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
            throw std::runtime_error("signals cannot be watched");
        }
    }
    ~Signals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    bool requested() {
        if (received_ != 0) return true;
        signalfd_siginfo info{};
        ssize_t got = 0;
        while ((got = ::read(descriptor_->get(), &info, sizeof info)) < 0 && errno == EINTR) {
        }
        // A read short of a whole record, or one that fails with nothing pending, leaves received_
        // at zero.
        if (got == static_cast<ssize_t>(sizeof info)) received_ = static_cast<int>(info.ssi_signo);
        return received_ != 0;
    }

    void endAsAsked() {
        if (received_ == 0) return;
        // The default action is set before the raise so that the signal ends the process as it
        // would have without the probe.
        std::signal(received_, SIG_DFL);
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, received_);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(received_);
        ::_exit(128 + received_);
    }

private:
    sigset_t signals_{};
    sigset_t before_{};
    std::optional<card::Descriptor> descriptor_;
    int received_ = 0;
};

ProbeStop::ProbeStop() : signals_(std::make_unique<Signals>()) {}
ProbeStop::~ProbeStop() = default;
bool ProbeStop::requested() { return signals_->requested(); }
void ProbeStop::endAsAsked() { signals_->endAsAsked(); }

} // namespace cardterm
