#include "terminal/Interruption.h"

#include "terminal/windows/ConsoleStop.h"

#include <csignal>

namespace cardterm {

// On Windows the files a run makes out of sight are marked for deletion from
// the start (the file services' unnamed files): the system deletes them as
// the process ends, by Ctrl+C too, so there is nothing to delete here, and
// the console's own end ends a dump or a verify. A write's device stops on
// the console's Ctrl+C, Ctrl+Break or close (ConsoleStop.h); the stop is
// held here, so that it can be told once the device has closed.
class Interruption::Watch {
public:
    ConsoleStopSeen seen;
};

Interruption::Interruption() : watch_(std::make_unique<Watch>()) {}
Interruption::~Interruption() = default;
void Interruption::add(std::string) {}
void Interruption::sayWhatIsLeft(std::function<std::string(int)>) {}
bool Interruption::whole(const std::function<bool()>& change) { return change(); }
void Interruption::stopInsteadOfEnding() {}
bool Interruption::stopRequested() const { return watch_->seen.stopped(); }
// Ctrl+C's status (130) for every console stop: the one Windows asks to be
// told apart from a failure.
std::optional<int> Interruption::stopSignal() const {
    if (!watch_->seen.stopped()) return std::nullopt;
    return SIGINT;
}

} // namespace cardterm
