#pragma once
// What Quillon's form needs of a toolkit's window: the drive field, the open
// dialog, the file name and status labels, the progress bar on its panel,
// repaints and the message box. Each toolkit's window creates and draws the
// controls and hands their events to the form; the form decides what happens
// and what is shown.

#include "core/window/MessageBoxSink.h"

#include <optional>
#include <string>

class QuillonView : public card::MessageBoxSink {
public:
    // The drive field `cbDrive`.
    virtual std::string driveText() = 0;
    // Keeps the drive field to one upper-case letter (DriveRule.h).
    virtual void applyDriveRule() = 0;
    // Shows the open dialog `OpenDialog1` with `initialPath` filled in; the
    // full path of the existing file the user confirmed, or nothing when the
    // dialog was cancelled.
    virtual std::optional<std::string> showOpenDialog(const std::string& initialPath) = 0;
    // The file name label `lbFileName`.
    virtual void setFileNameText(const std::string& text) = 0;
    // The status label `Label3`.
    virtual void setStatusText(const std::string& text) = 0;
    // The progress bar `ProgressBar1`, 0 to 100: kept, and drawn by the next
    // repaintNow() or with its panel when that comes up.
    virtual void setProgress(int position) = 0;
    // The panel `Panel1` that holds the progress bar.
    virtual void setProgressVisible(bool visible) = 0;
    // What changed of the bar since it was last drawn, drawn now.
    virtual void repaintNow() = 0;
    // The whole window, drawn before this returns.
    virtual void repaintWindow() = 0;
};
