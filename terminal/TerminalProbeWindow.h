#pragma once
// The counterfeit probe's steps on a terminal's progress line, each with its
// own count and clock, drawn a few times a second and at each step's first
// and last block: the probe command's, and the write's probe of one card.

#include "core/transfer/CardProbe.h"
#include "terminal/ProgressLine.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace cardterm {

// "saving", "stamping", "reading back", "refining", "restoring".
const char* probeStepName(card::ProbeStep step);

class TerminalProbeWindow : public card::ProbeWindow {
public:
    // `stopRequested` is asked between the card's requests, on the probe's thread.
    TerminalProbeWindow(ProgressLine& progress, std::function<bool()> stopRequested, std::string linePrefix = "")
        : progress_(progress), stopRequested_(std::move(stopRequested)), linePrefix_(std::move(linePrefix)) {}

    void showProgress(const card::ProbeProgress& progress) override;
    bool stopRequested() override { return stopRequested_(); }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(200);

    ProgressLine& progress_;
    std::function<bool()> stopRequested_;
    std::string linePrefix_; // before the step's name: "probing " in a write
    std::optional<card::ProbeStep> step_;
    Clock::time_point start_{};
    Clock::time_point lastDraw_{};
};

} // namespace cardterm
