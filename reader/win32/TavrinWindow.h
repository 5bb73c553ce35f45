#pragma once
// Tavrin's window for Windows: its controls, made from the window's table,
// drawn, and their events handed to TavrinForm, which runs the dump and
// decides what the window shows of it.

#include "core/window/win32/DriveField.h"
#include "core/window/win32/FitLabel.h"
#include "core/window/win32/ImageFileDialog.h"
#include "core/window/win32/MainWindow.h"
#include "core/window/win32/PushButton.h"
#include "reader/TavrinForm.h"

#include <string>
#include <string_view>

class TForm1 : public TavrinView {
public:
    explicit TForm1(card::VolumeBackend& backend);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND handle() const { return frame_.handle(); }

private:
    static const card::WindowTable& table();
    // The control's row of the window's table.
    static const card::Control& row(std::string_view name);

    // Before the controls: they go first, then the window.
    cardwin32::MainWindow frame_{table()};

public:
    // The controls, in the order of the window's layout table.
    cardwin32::PushButton btStart{frame_, row("btStart")};
    cardwin32::FitLabel Label1{frame_, row("Label1")};
    cardwin32::FitLabel lbFileName{frame_, row("lbFileName")};
    cardwin32::DriveField cbDrive{frame_, row("cbDrive")};
    cardwin32::FitLabel Label2{frame_, row("Label2")};
    cardwin32::FitLabel Label3{frame_, row("Label3")};
    cardwin32::ImageFileDialog SaveDialog1{row("SaveDialog1"), cardwin32::ImageFileDialog::Kind::Save};
    cardwin32::FitLabel Label4{frame_, row("Label4")};

    // The handlers, TavrinForm's.
    void btStartClick() { form_.btStartClick(); }
    void cbDriveChange() { form_.cbDriveChange(); }
    void SaveDialog1SelectionChange(const std::wstring& path);

    TavrinForm& form() { return form_; }

    // TavrinView
    std::string driveText() override;
    void applyDriveRule() override;
    std::optional<std::string> showSaveDialog(const std::string& initialPath) override;
    void setFileNameText(const std::string& text) override;
    void setStatusText(const std::string& text) override;
    void repaintNow() override;
    void repaintWindow() override;
    void showMessage(const std::string& text, const std::string& caption) override;

private:
    void showStatusText();

    TavrinForm form_;
    // Label3's text as the form set it last, and whether the label has it.
    std::string statusText_;
    bool statusShown_ = true;
};
