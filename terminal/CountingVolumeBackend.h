#pragma once
// The card volume's backend with every block that reaches or leaves the card
// counted into the progress line: the windows' progress calls say too little
// for a rate and a time left (the write's bar moves per hundred blocks), and
// the card is where the time goes.

#include "ProgressLine.h"
#include "VolumeBackend.h"

#include <memory>

namespace cardterm {

class CountingVolumeBackend : public card::VolumeBackend {
public:
    CountingVolumeBackend(card::VolumeBackend& inner, ProgressLine& progress) : inner_(inner), progress_(progress) {}

    // A progress line that has no total yet takes the card's size.
    std::unique_ptr<card::DeviceHandle> openDevice(std::string_view driveText, card::AccessMode mode) override;
    std::vector<std::string> describeDrives() override { return inner_.describeDrives(); }

private:
    card::VolumeBackend& inner_;
    ProgressLine& progress_;
};

} // namespace cardterm
