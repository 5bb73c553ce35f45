/*
 * Runs cardimage in a child process in one of three ways: with its streams on pipes that are read
 * to their ends, on a pseudo-terminal whose screen is recorded and answered once, or left running
 * with its streams on /dev/null until a signal ends it. Each way builds a Command before forking,
 * so the child only moves descriptors into place and execs. exitCodeOf reaps each child and turns
 * a death by signal into 128 plus the signal number. The public run functions forward to
 * runWithStreams or runOnTerminalThrough, with an empty launcher or no output file where they name
 * none. StartedRun holds the child's pid until waitForEnd reaps it, and its destructor kills and
 * reaps a child not yet reaped.
 */
#include "tests/terminal/ProgramRun.h"

#include "tests/support/OwnedFd.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace cardtest {
namespace {

// Built before the fork: the child only calls what is safe after it.
struct Command {
    // Owns the text that argv points into, so argv is filled only once strings is complete;
    // growing strings afterwards could move its strings and leave argv pointing at freed text.
    std::vector<std::string> strings;
    std::vector<char*> argv;
    // Owns the text behind envp, filled completely before envp takes its pointers, for the same
    // reason as strings.
    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;

    Command(const std::vector<std::string>& arguments, const Environment& environment,
            const std::vector<std::string>& launcher = {}) {
        // Launcher words come first, so argv[0] is the launcher's program and cardimage is an
        // argument to it; with no launcher, argv[0] is CARDIMAGE_PROGRAM itself.
        strings = launcher;
        strings.push_back(CARDIMAGE_PROGRAM);
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        for (std::string& text : strings) argv.push_back(text.data());
        argv.push_back(nullptr);
        // The test's own environment is copied first and the given pairs are appended after it.
        for (char** variable = environ; *variable; ++variable) environmentStrings.emplace_back(*variable);
        for (const auto& [name, value] : environment) environmentStrings.push_back(name + "=" + value);
        for (std::string& text : environmentStrings) envp.push_back(text.data());
        envp.push_back(nullptr);
    }
    // execvpe searches PATH when argv[0] has no slash; it returns only on failure, and the child
    // then leaves with 127 through _exit, so none of the parent's code after the fork runs in it.
    [[noreturn]] void exec() {
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
};

// waitpid is retried while a signal interrupts it. A normal exit gives its exit status; a death by
// signal gives 128 plus the signal, so SIGKILL (9) gives 137.
int exitCodeOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Both ends close on exec, so the child keeps only the copies that dup2 puts on its standard
// streams, because dup2's copies do not carry the flag.
std::array<OwnedFd, 2> makePipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {OwnedFd(ends[0]), OwnedFd(ends[1])};
}

// Reads both pipes to their ends, side by side, so that neither fills up.
void drain(int outFd, std::string& out, int errFd, std::string& err) {
    std::array<pollfd, 2> fds{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    // Counts the pipes not yet at their end; a read that returns 0 or fails ends a pipe, and its
    // fd is set to -1 so that poll ignores that entry.
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        // poll waits with no timeout; an interruption retries, and any other failure stops with
        // whatever has been read so far.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A closed writer can report POLLHUP without POLLIN; the read then returns 0, which
            // marks that pipe done.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Standard input from a pipe that holds `input`, standard error on a pipe,
// standard output on a pipe or, when given, on the file `outputFile`.
PipedRun runWithStreams(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                        const Environment& environment, const std::string& input,
                        const std::optional<std::string>& outputFile) {
    // The arguments are built here, before any pipe is made or the process forks.
    Command command(arguments, environment, launcher);
    auto in = makePipe();
    auto out = makePipe();
    auto err = makePipe();
    // The output file is opened without O_CREAT or O_TRUNC, so it must already exist, as /dev/full
    // does.
    const OwnedFd file(outputFile ? ::open(outputFile->c_str(), O_WRONLY | O_CLOEXEC) : -1);
    if (outputFile && file.get() < 0) throw std::runtime_error(*outputFile + " does not open");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0].get(), STDIN_FILENO);
        ::dup2(outputFile ? file.get() : out[1].get(), STDOUT_FILENO);
        ::dup2(err[1].get(), STDERR_FILENO);
        command.exec();
    }
    // The parent closes the child's ends: if out[1] and err[1] stayed open here, drain would never
    // see end of file on them.
    in[0].reset();
    out[1].reset();
    err[1].reset();
    // Small enough for the pipe's buffer: the program may never read it.
    if (!input.empty() && ::write(in[1].get(), input.data(), input.size()) < 0) throw std::runtime_error("write failed");
    // Closing the write end after the input is written lets the program reach end of input.
    in[1].reset();
    PipedRun run;
    // Draining comes before reaping, because a child blocked on a full pipe would never exit while
    // the parent waited for it.
    drain(out[0].get(), run.out, err[0].get(), run.err);
    run.exitCode = exitCodeOf(pid);
    return run;
}

} // namespace

PipedRun runPiped(const std::vector<std::string>& arguments, const Environment& environment,
                  const std::string& input) {
    return runWithStreams({}, arguments, environment, input, std::nullopt);
}

PipedRun runPipedThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                         const Environment& environment, const std::string& input) {
    return runWithStreams(launcher, arguments, environment, input, std::nullopt);
}

PipedRun runWithOutputTo(const std::string& output, const std::vector<std::string>& arguments,
                         const Environment& environment) {
    // An empty input leaves standard input a pipe that ends at once.
    return runWithStreams({}, arguments, environment, "", output);
}

TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const Environment& environment,
                          const std::optional<std::pair<std::string, std::string>>& promptAndAnswer,
                          const std::function<void()>& beforeAnswer) {
    return runOnTerminalThrough({}, arguments, environment, promptAndAnswer, beforeAnswer);
}

TerminalRun runOnTerminalThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                                 const Environment& environment,
                                 const std::optional<std::pair<std::string, std::string>>& promptAndAnswer,
                                 const std::function<void()>& beforeAnswer) {
    Command command(arguments, environment, launcher);
    int master = -1;
    winsize size{};
    // The child's terminal is 24 rows by 120 columns, which bounds how wide a line the program can
    // draw in place.
    size.ws_row = 24;
    size.ws_col = 120;
    // forkpty makes the new pseudo-terminal the child's three standard streams and gives the
    // parent its master side in master.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) command.exec();
    OwnedFd terminal(master);
    TerminalRun run;
    // With no promptAndAnswer there is nothing to type, so answered starts true.
    bool answered = !promptAndAnswer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // EIO: the program has gone and closed its side
        run.screen.append(buffer, static_cast<std::size_t>(got));
        // The whole screen so far is searched, so a prompt split across two reads is still found,
        // and it is answered only once even if it shows again.
        if (!answered && run.screen.find(promptAndAnswer->first) != std::string::npos) {
            answered = true;
            // beforeAnswer runs while the program is still waiting at its question.
            if (beforeAnswer) beforeAnswer();
            const std::string typed = promptAndAnswer->second;
            if (::write(terminal.get(), typed.data(), typed.size()) < 0) throw std::runtime_error("write failed");
        }
    }
    // Reading ends only when the program has closed its side, so the wait here does not block on a
    // child still writing to the terminal.
    run.exitCode = exitCodeOf(pid);
    return run;
}

StartedRun::StartedRun(const std::vector<std::string>& arguments, const Environment& environment,
                       const std::string& errorsFile) {
    Command command(arguments, environment);
    const OwnedFd nowhere(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (nowhere.get() < 0) throw std::runtime_error("/dev/null does not open");
    // With no errorsFile, standard error gets a second descriptor for /dev/null; a named file is
    // created or emptied, with mode 0600.
    const OwnedFd errors(errorsFile.empty() ? ::dup(nowhere.get())
                                            : ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (errors.get() < 0) throw std::runtime_error("the file for standard error does not open");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Standard input reads nothing from /dev/null, and standard output is discarded there.
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO}) ::dup2(nowhere.get(), stream);
        ::dup2(errors.get(), STDERR_FILENO);
        command.exec();
    }
}

// pid_ is positive only between a successful fork and waitForEnd, so a program that has already
// been reaped is not signalled again.
StartedRun::~StartedRun() {
    if (pid_ > 0) endWith(SIGKILL);
}

int StartedRun::endWith(int signal) {
    send(signal);
    return waitForEnd();
}

// send leaves pid_ alone, so a later waitForEnd still reaps the program, and the destructor still
// ends it if no wait came.
void StartedRun::send(int signal) { ::kill(pid_, signal); }

int StartedRun::waitForEnd() {
    const int code = exitCodeOf(pid_);
    // Setting pid_ to -1 keeps the destructor from signalling or waiting for a pid that has
    // already been reaped.
    pid_ = -1;
    return code;
}

} // namespace cardtest
