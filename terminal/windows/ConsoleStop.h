#pragma once
// Ctrl+C, Ctrl+Break and a closed console during a card write. Ending the
// process there would leave the card's volumes unlocked without the system
// told of the card's new layout, and Windows would mount the old partitions
// over a half-written card. While a write's device is open, these are taken
// instead as a stop between the write's pieces: the next piece fails with
// ERROR_OPERATION_ABORTED, and the write's own early end runs (the card's
// start left blank, the layout announced, the volumes released), for one
// card and for several.
//
// The console calls its handler with no context of ours, so the stop is a
// kernel event of the process's own, named after it (kernel state, owned by
// the handles here), not a variable the handler would share.

#include "core/card/DeviceHandle.h"

#include <memory>
#include <string>

namespace cardterm {

// The stop's event name for a process, for the tests that wait for it.
std::wstring consoleStopEventName(unsigned long processId);

// The process's stop event held for as long as it lives, without taking the
// console's Ctrl+C: whether the console stopped a write can then be told
// after the write's device has closed (the event goes with its last handle).
class ConsoleStopSeen {
public:
    ConsoleStopSeen();
    ~ConsoleStopSeen();
    ConsoleStopSeen(const ConsoleStopSeen&) = delete;
    ConsoleStopSeen& operator=(const ConsoleStopSeen&) = delete;

    bool stopped() const;

private:
    void* event_; // the event's handle; null when it could not be made
};

// Wraps a write's device: its writes of the image's pieces fail once the
// console asked the program to end; everything the write does to end
// (blanking the card's start, the read back, the close) goes on.
std::unique_ptr<card::DeviceHandle> stoppedByConsole(std::unique_ptr<card::DeviceHandle> device);

} // namespace cardterm
