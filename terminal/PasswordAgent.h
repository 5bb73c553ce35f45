#pragma once
// A password prompt on the terminal for the desktop's disk service, for users
// whom no graphical prompt reaches (a text console, an ssh session). One
// implementation per platform (linux/: polkit's pkttyagent; windows/: none).

#include <memory>

namespace cardterm {

// Holds the prompt for as long as it lives.
class PasswordAgent {
public:
    virtual ~PasswordAgent() = default;
};

// A text prompt registered for this process, when standard input is a
// terminal, the disk service may be needed (not root) and the prompt is
// installed; otherwise nothing. A graphical prompt that runs keeps the
// precedence.
std::unique_ptr<PasswordAgent> startTextPasswordAgent();

} // namespace cardterm
