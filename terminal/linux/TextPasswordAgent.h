#pragma once
// A password prompt on the terminal for the desktop's disk service, for users
// whom no graphical prompt reaches (a text console, an ssh session): polkit's
// pkttyagent, registered for this process as a fallback, so that a graphical
// prompt that runs keeps the precedence.

#include <memory>

namespace cardterm {

// Ends the prompt when destroyed.
class TextPasswordAgent {
public:
    virtual ~TextPasswordAgent() = default;
};

// The prompt, once registered, when standard input is a terminal, the user
// is not root and pkttyagent is installed; otherwise nothing.
std::unique_ptr<TextPasswordAgent> startTextPasswordAgent();

} // namespace cardterm
