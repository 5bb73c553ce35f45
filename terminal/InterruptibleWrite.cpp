#include "terminal/InterruptibleWrite.h"

#include "core/card/ForwardingDevice.h"
#include "core/messages/InterruptionMessages.h"
#include "core/system/SystemStatus.h"

namespace cardterm {
namespace {

class StoppedWrites final : public card::DeviceStoppedBetweenPieces {
public:
    StoppedWrites(std::unique_ptr<card::DeviceHandle> device, const Interruption& interruption,
                  std::atomic<bool>& startLeftBlank)
        : DeviceStoppedBetweenPieces(std::move(device), card::cancelledErrorNumber()), interruption_(interruption),
          startLeftBlank_(startLeftBlank) {}
    // What the card's start was left as when the write let go of the card:
    // blank before the image's start went to it, or blanked again after a
    // failure that followed it (a write that ended done says so itself).
    ~StoppedWrites() override { startLeftBlank_ = device().blankStartBytes() > 0 || startWriteTried(); }
    StoppedWrites(const StoppedWrites&) = delete;
    StoppedWrites& operator=(const StoppedWrites&) = delete;

private:
    bool stopped() const override { return interruption_.stopRequested(); }

    const Interruption& interruption_;
    std::atomic<bool>& startLeftBlank_;
};

} // namespace

void sayCardsUnchanged(Interruption& interruption) {
    interruption.sayWhatIsLeft(
        [](int signal) { return card::interruptionText(signal, card::LeftByInterruption::CardUnchanged); });
}

card::OpenedDevice InterruptibleBackend::openDevice(std::string_view driveText, card::AccessMode mode) {
    card::OpenedDevice opened = backend_.openDevice(driveText, mode);
    if (!opened || mode != card::AccessMode::Write) return opened;
    // Only now: a signal before the open ends the run with the card as it was.
    interruption_.stopInsteadOfEnding();
    return std::make_unique<StoppedWrites>(std::move(opened).take(), interruption_, startLeftBlank_);
}

} // namespace cardterm
