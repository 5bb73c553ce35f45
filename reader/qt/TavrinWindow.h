#pragma once
// Tavrin's window: its controls, made from the window's table, drawn, and
// their events handed to TavrinForm, which runs the dump and decides what the
// window shows of it.

#include "DriveField.h"
#include "FitLabel.h"
#include "ImageFileDialog.h"
#include "MainWindow.h"
#include "PushButton.h"
#include "StatusLabel.h"
#include "TavrinForm.h"
#include "VolumeBackend.h"

#include <QString>

#include <chrono>

class TForm1 : public cardui::MainWindow, public TavrinView {
    Q_OBJECT
public:
    explicit TForm1(card::VolumeBackend& backend, QWidget* parent = nullptr);

    // The controls, in the order of the window's layout table.
    cardui::PushButton btStart;
    cardui::FitLabel Label1;
    cardui::FitLabel lbFileName;
    cardui::DriveField cbDrive;
    cardui::FitLabel Label2;
    cardui::StatusLabel Label3;
    cardui::ImageFileDialog SaveDialog1;
    cardui::FitLabel Label4;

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
    void describeForScreenReaders();
    void describeStatus(bool now);

    TavrinForm form_;
    std::chrono::steady_clock::time_point statusDescribedAt_{};
};
