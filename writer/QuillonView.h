#pragma once
// What Quillon's form needs of a toolkit's window: the drive field, the open
// dialog, the status label, the progress bar on its panel and the message
// box. Each toolkit's window implements it and draws; the form decides what
// is shown.

#include "MessageBoxSink.h"

#include <string>

class QuillonView : public card::MessageBoxSink {
public:
    virtual std::string driveText() = 0;
    // The full path confirmed last in the open dialog; empty before the first.
    virtual std::string confirmedImagePath() = 0;
    // Shows the open dialog; true when the user confirmed an existing file.
    virtual bool showOpenDialog() = 0;
    // The status label.
    virtual void setStatusText(const std::string& text) = 0;
    // The progress bar, 0 to 100.
    virtual void setProgress(int position) = 0;
    // The panel that holds the progress bar.
    virtual void setProgressVisible(bool visible) = 0;
    virtual void repaintNow() = 0;
};
