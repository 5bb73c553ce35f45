#pragma once
// Quillon's window for Windows: its controls, made from the window's table,
// drawn, and their events handed to QuillonForm, which runs the write and
// decides what the window shows of it.

#include "core/window/win32/DriveField.h"
#include "core/window/win32/FitLabel.h"
#include "core/window/win32/ImageFileDialog.h"
#include "core/window/win32/MainWindow.h"
#include "core/window/win32/Panel.h"
#include "core/window/win32/PushButton.h"
#include "writer/QuillonForm.h"

#include <string>
#include <string_view>

class TForm1 : public QuillonView {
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
    // The controls, in the order of the window's layout table, except that
    // Panel1 comes before the bar it holds: the bar is made inside it.
    cardwin32::PushButton btStart{frame_, row("btStart")};
    cardwin32::ImageFileDialog OpenDialog1{row("OpenDialog1"), cardwin32::ImageFileDialog::Kind::Open};
    cardwin32::FitLabel Label1{frame_, row("Label1")};
    cardwin32::FitLabel lbFileName{frame_, row("lbFileName")};
    cardwin32::DriveField cbDrive{frame_, row("cbDrive")};
    cardwin32::FitLabel Label2{frame_, row("Label2")};
    cardwin32::Panel Panel1{frame_, row("Panel1")};
    cardwin32::ProgressBar ProgressBar1{frame_, row("ProgressBar1"), Panel1.handle()};
    cardwin32::PushButton btPickFile{frame_, row("btPickFile")};
    cardwin32::FitLabel Label3{frame_, row("Label3")};
    cardwin32::FitLabel Label4{frame_, row("Label4")};

    // The handlers, QuillonForm's.
    void btStartClick() { form_.btStartClick(); }
    void btPickFileClick() { form_.btPickFileClick(); }
    void cbDriveChange() { form_.cbDriveChange(); }
    void OpenDialog1SelectionChange(const std::wstring& path);

    QuillonForm& form() { return form_; }

    // QuillonView
    std::string driveText() override;
    void applyDriveRule() override;
    std::optional<std::string> showOpenDialog(const std::string& initialPath) override;
    void setFileNameText(const std::string& text) override;
    void setStatusText(const std::string& text) override;
    void setProgress(int position) override;
    void setProgressVisible(bool visible) override;
    void repaintNow() override;
    void repaintWindow() override;
    void showMessage(const std::string& text, const std::string& caption) override;

private:
    void showProgress();

    QuillonForm form_;
    // The bar's position as the form set it last, and whether the bar has it.
    int progress_ = 0;
    bool progressShown_ = true;
};
