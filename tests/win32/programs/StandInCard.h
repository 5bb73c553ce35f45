#pragma once
// The card behind a stand-in program: an ordinary file opened and driven by
// the Windows backend's own block calls, reporting removable media (a file
// answers no geometry query, and Wine answers none for a raw disk either), and
// able to hold still before one block while a test looks at the window.

#include "tests/win32/programs/OwnedEvent.h"
#include "tests/windows/FileBackedVolume.h"

#include <optional>
#include <string>

namespace cardtest {

struct StandInSettings {
    std::string cardFile;                 // ANSI, as a device path is opened
    std::string drive;                    // the one drive text that opens it
    std::optional<long> pauseBeforeBlock; // nothing: never pause
    std::wstring pausedEvent;
    std::wstring resumeEvent;

    static StandInSettings fromEnvironment();
};

class StandInCard final : public card::VolumeBackend {
public:
    explicit StandInCard(StandInSettings settings);
    card::OpenedDevice openDevice(std::string_view driveText, card::AccessMode mode) override;

    // Called before each block read or write with the block's index; waits
    // there once, at the chosen block, until the test lets it go on.
    void beforeBlock(long index);

private:
    StandInSettings settings_;
    FileBackedVolume file_;
    bool pausedOnce_ = false;
};

} // namespace cardtest
