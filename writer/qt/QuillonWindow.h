#pragma once
// Quillon's window: its controls, made from the window's table, drawn, and
// their events handed to QuillonForm, which runs the write and decides what
// the window shows of it.

#include "core/window/qt/DriveField.h"
#include "core/window/qt/FitLabel.h"
#include "core/window/qt/ImageFileDialog.h"
#include "core/window/qt/MainWindow.h"
#include "core/window/qt/Panel.h"
#include "core/window/qt/ProgressBar.h"
#include "core/window/qt/PushButton.h"
#include "writer/QuillonForm.h"

#include <QString>

#include <string_view>

class TForm1 : public cardui::MainWindow, public QuillonView {
    Q_OBJECT
public:
    explicit TForm1(card::VolumeBackend& backend, QWidget* parent = nullptr);

private:
    // The control's row of the window's table.
    static const card::Control& row(std::string_view name);

public:
    // The controls, in the order of the window's layout table, except that
    // Panel1 comes before the bar it holds: a child value member has to be
    // destroyed before its parent.
    cardui::PushButton btStart{this, row("btStart")};
    cardui::ImageFileDialog OpenDialog1{this, row("OpenDialog1"), cardui::ImageFileDialog::Kind::Open};
    cardui::FitLabel Label1{this, row("Label1")};
    cardui::FitLabel lbFileName{this, row("lbFileName")};
    cardui::DriveField cbDrive{this, row("cbDrive")};
    cardui::FitLabel Label2{this, row("Label2")};
    cardui::Panel Panel1{this, row("Panel1")};
    cardui::ProgressBar ProgressBar1{&Panel1, row("ProgressBar1")};
    cardui::PushButton btPickFile{this, row("btPickFile")};
    cardui::FitLabel Label3{this, row("Label3")};
    cardui::FitLabel Label4{this, row("Label4")};

    // The handlers, QuillonForm's.
    void btStartClick() { form_.btStartClick(); }
    void btPickFileClick() { form_.btPickFileClick(); }
    void cbDriveChange() { form_.cbDriveChange(); }
    void OpenDialog1SelectionChange(const QString& path) { form_.OpenDialog1SelectionChange(path.toStdString()); }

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
    void connectHandlers();

    QuillonForm form_;
};
