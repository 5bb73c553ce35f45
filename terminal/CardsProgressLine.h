#pragma once
// The progress of several cards written at once, in the one line a terminal
// rewrites in place: each card by its drive, what it does and how far.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cardterm {

struct CardProgressShown {
    // Reading: a verify takes the image's blocks before it reads the card.
    // Probing: a write's counterfeit probe, before the image's first block.
    enum class Stage { Opening, Reading, Probing, Writing, Verifying, Done, Failed };
    std::string drive; // as the command line named it
    Stage stage = Stage::Opening;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total; // nothing: not known yet
    std::chrono::duration<double> elapsed{0}; // since the stage began: the rate and the time left
};

// "E: writing 45% 1.2 MB/s 0:10 left  F: verifying 12% 3.0 MB/s 0:40 left
// G: done", the cards in the order given; the rate once blocks have gone.
std::string formatCardsLine(std::span<const CardProgressShown> cards);

} // namespace cardterm
