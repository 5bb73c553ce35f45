#pragma once
// The progress of several cards written at once, in the one line a terminal
// rewrites in place: each card by its drive, what it does and how far.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cardterm {

struct CardProgressShown {
    enum class Stage { Opening, Writing, Verifying, Done, Failed };
    std::string drive; // as the command line named it
    Stage stage = Stage::Opening;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total; // nothing: not known yet
};

// "E: writing 45%  F: verifying 12%  G: done", the cards in the order given.
std::string formatCardsLine(std::span<const CardProgressShown> cards);

} // namespace cardterm
