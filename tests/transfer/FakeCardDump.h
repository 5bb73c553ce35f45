#pragma once
// A card dump over the fake volume into real files, with a window that also
// notes how often the volume had been closed when each message appeared: a
// report must come before the clean-up that goes with it.

#include "core/transfer/CardDump.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/RecordingWindows.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace cardtest {

class VolumeWatchingDumpWindow : public RecordingDumpWindow {
public:
    explicit VolumeWatchingDumpWindow(const FakeVolumeRecord& record) : record_(record) {}
    void showMessage(const std::string& text, const std::string& caption) override {
        RecordingDumpWindow::showMessage(text, caption);
        volumeClosesAtMessage.push_back(record_.closes);
    }
    std::vector<int> volumeClosesAtMessage;

private:
    const FakeVolumeRecord& record_;
};

class FakeCardDump {
public:
    explicit FakeCardDump(std::size_t blocks) { backend.script.blocks = patternBlocks(blocks); }

    void run(const std::string& imagePath) {
        window.dialogAnswer = imagePath;
        card::runCardDump(window.form, backend, packing);
    }

    // The card's first `count` blocks, as pass one writes them.
    std::vector<std::uint8_t> rawBytes(std::size_t count) const {
        const auto& blocks = backend.script.blocks;
        return bytesOfBlocks({blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(count)});
    }
    std::vector<std::uint8_t> rawBytes() const { return rawBytes(backend.script.blocks.size()); }

    // The finished image of the whole card.
    std::vector<std::uint8_t> imageBytes() const { return imageFileOf(backend.script.blocks); }

    FakeVolumeBackend backend;
    VolumeWatchingDumpWindow window{backend.record};
    card::DumpPacking packing; // as the windows dump: not packed

};

// True when `prefix` is a proper beginning of `whole`: a file cut short.
inline bool isCutShortCopyOf(const std::vector<std::uint8_t>& prefix, const std::vector<std::uint8_t>& whole) {
    return prefix.size() < whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

} // namespace cardtest
