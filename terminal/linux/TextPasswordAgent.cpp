#include "terminal/linux/TextPasswordAgent.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace cardterm {
namespace {

// Registration is quick; a prompt that has not registered by then would only
// hold up the transfer, which then falls back to the graphical prompt or none.
constexpr int kRegistrationWaitMs = 5000;

std::filesystem::path findInPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, colon)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return {};
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class AgentProcess : public TextPasswordAgent {
public:
    explicit AgentProcess(pid_t pid) : pid_(pid) {}
    ~AgentProcess() override {
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t pid_;
};

// Waits until the agent closes its end of the pipe, which it does once it is
// registered (or when it ends).
void waitForRegistration(int readEnd) {
    pollfd watched{readEnd, POLLIN, 0};
    while (::poll(&watched, 1, kRegistrationWaitMs) < 0 && errno == EINTR) {
    }
}

} // namespace

std::unique_ptr<TextPasswordAgent> startTextPasswordAgent() {
    // Root is never asked for a password.
    if (::geteuid() == 0 || !::isatty(STDIN_FILENO)) return nullptr;
    const std::filesystem::path agent = findInPath("pkttyagent");
    if (agent.empty()) return nullptr;

    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return nullptr;
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    const std::string process = std::to_string(::getpid());
    const std::string notify = "--notify-fd=" + std::to_string(writeEnd.get());
    const std::string program = agent.string();
    std::array<const char*, 6> argv{program.c_str(), "--process", process.c_str(), "--fallback", notify.c_str(),
                                    nullptr};
    sigset_t noSignals;
    sigemptyset(&noSignals);

    const pid_t pid = ::fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
        // The agent takes every signal again: a run that watches for Ctrl-C
        // blocks the ending signals on its threads, and a blocked mask lives
        // on across exec, where it would keep the agent from ending with it.
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        ::fcntl(writeEnd.get(), F_SETFD, 0); // kept open across exec for the notification
        // The prompt itself goes to the controlling terminal; what goes to
        // standard error is the agent's own trouble (no polkit on the
        // machine), which the disk service's refusal reports better.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
        ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    writeEnd.reset();
    waitForRegistration(readEnd.get());
    return std::make_unique<AgentProcess>(pid);
}

} // namespace cardterm
