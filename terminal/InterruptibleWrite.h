#pragma once
// A card write that a signal stops rather than ends (see Interruption.h):
// the write's devices opened through InterruptibleBackend fail their writes
// of the image's pieces and of the image's start once the stop is asked, so
// that the write's own early end runs (the card's start left blank, the
// system told, the device closed), and each tells, as it closes, whether it
// left the card's start blank.

#include "core/card/VolumeBackend.h"
#include "terminal/Interruption.h"

#include <atomic>

namespace cardterm {

// Until a card is open for writing, a signal ends the run at once with the
// cards as they were (a verify's cards are only read): the line it says.
void sayCardsUnchanged(Interruption& interruption);

class InterruptibleBackend final : public card::VolumeBackend {
public:
    // Opens through `backend`. A device opened for writing turns the
    // interruption into a stop, and sets `startLeftBlank` as it closes
    // (the owner's, shared with no other device, and read after the write).
    InterruptibleBackend(card::VolumeBackend& backend, Interruption& interruption, std::atomic<bool>& startLeftBlank)
        : backend_(backend), interruption_(interruption), startLeftBlank_(startLeftBlank) {}

    card::OpenedDevice openDevice(std::string_view driveText, card::AccessMode mode) override;

private:
    card::VolumeBackend& backend_;
    Interruption& interruption_;
    std::atomic<bool>& startLeftBlank_;
};

} // namespace cardterm
