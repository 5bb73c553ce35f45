#pragma once
// cardimage run as a user runs it: with its standard streams on pipes (as in a
// script) or on a pseudo-terminal (as in a terminal window), the arguments and
// environment variables given.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cardtest {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct PipedRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Standard input is a pipe that holds `input` and then ends.
PipedRun runPiped(const std::vector<std::string>& arguments, const Environment& environment = {},
                  const std::string& input = "");
// The same with cardimage started through `launcher`, a command line that runs
// the one behind it (as another user, in another namespace ...).
PipedRun runPipedThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                         const Environment& environment = {}, const std::string& input = "");
// The same with standard output on the file `output` (/dev/full, say) rather
// than a pipe; `out` stays empty.
PipedRun runWithOutputTo(const std::string& output, const std::vector<std::string>& arguments,
                         const Environment& environment = {});

struct TerminalRun {
    int exitCode = -1;
    std::string screen; // everything written to the terminal, both streams
};

// All three standard streams on one pseudo-terminal; `answer`, when given, is
// typed once the screen shows `prompt`, after `beforeAnswer` has run (what
// changes while the question waits).
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const Environment& environment = {},
                          const std::optional<std::pair<std::string, std::string>>& promptAndAnswer = std::nullopt,
                          const std::function<void()>& beforeAnswer = {});
// The same started through a launcher, as runPipedThrough.
TerminalRun runOnTerminalThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                                 const Environment& environment = {},
                                 const std::optional<std::pair<std::string, std::string>>& promptAndAnswer = std::nullopt,
                                 const std::function<void()>& beforeAnswer = {});

// cardimage started and left running, its standard streams on /dev/null
// (standard error on `errorsFile` when one is given, for a failure to show),
// for a test that ends it with a signal at a moment of its choosing.
// Destroying it ends the program, if that has not happened yet, and waits for it.
class StartedRun {
public:
    StartedRun(const std::vector<std::string>& arguments, const Environment& environment = {},
               const std::string& errorsFile = "");
    ~StartedRun();
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;

    // Sends the signal and waits for the program's end: its exit code, or
    // 128 plus the signal that ended it.
    int endWith(int signal);
    // The same in two steps, for a program that a held card keeps from
    // ending until the test lets the card go on.
    void send(int signal);
    int waitForEnd();

private:
    int pid_ = -1;
};

} // namespace cardtest
