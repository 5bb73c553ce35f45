#pragma once
// A program's main window over a fake card as drive E, shown at once; the
// test waits for it to be exposed before it sends input.

#include "tests/support/FakeVolume.h"

#include <cstddef>
#include <memory>

namespace cardtest {

template <typename Form>
struct ShownWindow {
    // The card holds `cardBlocks` blocks of a pattern, as the dump reads them.
    explicit ShownWindow(std::size_t cardBlocks = 0) {
        backend.script.blocks = patternBlocks(cardBlocks);
        form = std::make_unique<Form>(backend);
        form->show();
    }

    FakeVolumeBackend backend;
    std::unique_ptr<Form> form;
};

} // namespace cardtest
