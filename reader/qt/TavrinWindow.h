#pragma once
// Tavrin's window: its controls, made from the window's table, drawn, and
// their events handed to TavrinForm, which runs the dump and decides what the
// window shows of it.

#include "core/window/qt/DriveField.h"
#include "core/window/qt/FitLabel.h"
#include "core/window/qt/ImageFileDialog.h"
#include "core/window/qt/MainWindow.h"
#include "core/window/qt/PushButton.h"
#include "core/window/qt/StatusLabel.h"
#include "reader/TavrinForm.h"

#include <QString>

#include <chrono>
#include <string_view>

class TForm1 : public cardui::MainWindow, public TavrinView {
    Q_OBJECT
public:
    explicit TForm1(card::VolumeBackend& backend, QWidget* parent = nullptr);

private:
    // The control's row of the window's table.
    static const card::Control& row(std::string_view name);

public:
    // The controls, in the order of the window's layout table.
    cardui::PushButton btStart{this, row("btStart")};
    cardui::FitLabel Label1{this, row("Label1")};
    cardui::FitLabel lbFileName{this, row("lbFileName")};
    cardui::DriveField cbDrive{this, row("cbDrive")};
    cardui::FitLabel Label2{this, row("Label2")};
    cardui::StatusLabel Label3{this, row("Label3")};
    cardui::ImageFileDialog SaveDialog1{this, row("SaveDialog1"), cardui::ImageFileDialog::Kind::Save};
    cardui::FitLabel Label4{this, row("Label4")};

    // The handlers, TavrinForm's.
    void btStartClick() { form_.btStartClick(); }
    void cbDriveChange() { form_.cbDriveChange(); }
    void SaveDialog1SelectionChange(const QString& path) { form_.SaveDialog1SelectionChange(path.toStdString()); }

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
    void connectHandlers();
    void describeStatus(bool now);

    TavrinForm form_;
    std::chrono::steady_clock::time_point statusDescribedAt_{};
};
