#pragma once
// cardimage run as a user runs it: with its standard streams on pipes (as in a
// script) or on a pseudo-terminal (as in a terminal window), the arguments and
// environment variables given.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cardtest {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct PipedRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Standard input is a pipe that holds `input` and then ends.
PipedRun runPiped(const std::vector<std::string>& arguments, const Environment& environment = {},
                  const std::string& input = "");

struct TerminalRun {
    int exitCode = -1;
    std::string screen; // everything written to the terminal, both streams
};

// All three standard streams on one pseudo-terminal; `answer`, when given, is
// typed once the screen shows `prompt`.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const Environment& environment = {},
                          const std::optional<std::pair<std::string, std::string>>& promptAndAnswer = std::nullopt);

} // namespace cardtest
