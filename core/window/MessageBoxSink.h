#pragma once
// The one way the programs tell the user anything but progress: a modal box with
// a text, a caption and one OK button. The windows supply the real box; tests
// record what would have been shown.

#include <string>

namespace card {

class MessageBoxSink {
public:
    virtual ~MessageBoxSink() = default;
    // Returns when the user has closed the box.
    virtual void showMessage(const std::string& text, const std::string& caption) = 0;
};

} // namespace card
