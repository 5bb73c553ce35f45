#pragma once
// Tavrin's window for Windows: the drive field, the save dialog choosing the
// image file, the status label the card dump writes, and the start button that
// runs the dump. The dump itself (CardDump.h) only sees this window as a
// DumpWindow.

#include "TavrinForm.h"
#include "DriveField.h"
#include "FitLabel.h"
#include "ImageFileDialog.h"
#include "MainWindow.h"
#include "PushButton.h"
#include "VolumeBackend.h"

#include <string>

class TForm1 : public TavrinView {
public:
    explicit TForm1(card::VolumeBackend& backend);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND handle() const { return frame_.handle(); }

private:
    // Before the controls: they go first, then the window.
    cardwin32::MainWindow frame_;

public:
    // The controls, in the order of the window's layout table.
    cardwin32::PushButton btStart;
    cardwin32::FitLabel Label1;
    cardwin32::FitLabel lbFileName;
    cardwin32::DriveField cbDrive;
    cardwin32::FitLabel Label2;
    cardwin32::FitLabel Label3;
    cardwin32::ImageFileDialog SaveDialog1;
    cardwin32::FitLabel Label4;

    void btStartClick();
    void cbDriveChange();
    void SaveDialog1SelectionChange(const std::wstring& path);

    // TavrinView
    std::string driveText() override;
    bool showSaveDialog() override;
    std::string confirmedImagePath() override;
    void setStatusText(const std::string& text) override;
    void repaintNow() override;
    void showMessage(const std::string& text, const std::string& caption) override;

private:
    void repaintAfterModal();

    card::VolumeBackend& backend_;
    TavrinForm form_{*this};
    std::wstring confirmedPath_;
    bool dumpRunning_ = false;
};
