#pragma once
// What Tavrin's form needs of a toolkit's window: the drive field, the save
// dialog, the file name and status labels, repaints and the message box. Each
// toolkit's window creates and draws the controls and hands their events to
// the form; the form decides what happens and what is shown.

#include "core/window/MessageBoxSink.h"

#include <optional>
#include <string>

class TavrinView : public card::MessageBoxSink {
public:
    // The drive field `cbDrive`.
    virtual std::string driveText() = 0;
    // Keeps the drive field to one upper-case letter (DriveRule.h).
    virtual void applyDriveRule() = 0;
    // Shows the save dialog `SaveDialog1` with `initialPath` filled in; the
    // full path the user confirmed, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> showSaveDialog(const std::string& initialPath) = 0;
    // The file name label `lbFileName`.
    virtual void setFileNameText(const std::string& text) = 0;
    // The status label `Label3`.
    virtual void setStatusText(const std::string& text) = 0;
    // What changed since the last repaint (the status label), drawn before
    // this returns.
    virtual void repaintNow() = 0;
    // The whole window, drawn before this returns.
    virtual void repaintWindow() = 0;
};
