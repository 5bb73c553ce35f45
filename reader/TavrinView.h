#pragma once
// What Tavrin's form needs of a toolkit's window: the drive field, the save
// dialog, the status label and the message box. Each toolkit's window
// implements it and draws; the form decides what is shown.

#include "MessageBoxSink.h"

#include <string>

class TavrinView : public card::MessageBoxSink {
public:
    virtual std::string driveText() = 0;
    // Shows the save dialog with the name confirmed last filled in; true when
    // the user confirmed a name.
    virtual bool showSaveDialog() = 0;
    // The full path confirmed last in the save dialog.
    virtual std::string confirmedImagePath() = 0;
    // The status label.
    virtual void setStatusText(const std::string& text) = 0;
    virtual void repaintNow() = 0;
};
