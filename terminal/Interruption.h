#pragma once
// A run that a signal may end: Ctrl-C, a closed terminal, a termination
// (SIGINT, SIGHUP, SIGTERM; on Windows the console's Ctrl+C, Ctrl+Break and
// close). While an Interruption lives, such a signal ends the run at once:
// the files given to it are deleted, one line on standard error says what
// the run leaves (sayWhatIsLeft), and the exit status is 128 + the signal.
// A card write asks for a stop instead, once its device is open
// (stopInsteadOfEnding): its device's writes then fail between pieces, the
// write's own early end runs (the card's start left blank), and the command
// says what it left itself (stopSignal). Made before the files, so that no
// moment is left in which one of them is there and unguarded. One
// implementation per platform (linux/, windows/); on Windows only the
// write's stop is taken, the console's own end ending everything else.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cardterm {

class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // A file to delete should a signal end the run.
    void add(std::string path);
    // The line said when a signal ends the run, without "cardimage: " and
    // its newline: called on the watch's thread with the signal's number,
    // after the files are deleted, while no change made through whole() is
    // halfway. Empty: nothing is said.
    void sayWhatIsLeft(std::function<std::string(int signal)> whatIsLeft);
    // Runs `change` (a change of files' names) whole: a signal waits for it.
    bool whole(const std::function<bool()>& change);
    // From now on a signal does not end the run; stopRequested() turns true
    // and stopSignal() tells which signal came.
    void stopInsteadOfEnding();
    bool stopRequested() const;
    std::optional<int> stopSignal() const;

    class Watch;

private:
    std::unique_ptr<Watch> watch_;
};

} // namespace cardterm
