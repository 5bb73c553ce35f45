#pragma once
// Tavrin's window: the drive field, the save dialog choosing the image file,
// the status label the card dump writes, and the start button that runs the
// dump. What it shows of the dump is decided by TavrinForm.

#include "TavrinForm.h"
#include "DriveField.h"
#include "FitLabel.h"
#include "StatusLabel.h"
#include "VolumeBackend.h"

#include <QFileDialog>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <chrono>

class TForm1 : public QWidget, public TavrinView {
    Q_OBJECT
public:
    explicit TForm1(card::VolumeBackend& backend, QWidget* parent = nullptr);

    // The controls, in the order of the window's layout table.
    QPushButton btStart{this};
    cardui::FitLabel Label1{this};
    cardui::FitLabel lbFileName{this};
    cardui::DriveField cbDrive{this};
    cardui::FitLabel Label2{this};
    cardui::StatusLabel Label3{this};
    QFileDialog SaveDialog1{this};
    cardui::FitLabel Label4{this};

    void btStartClick();
    void cbDriveChange();
    void SaveDialog1SelectionChange(const QString& path);

    // TavrinView
    std::string driveText() override;
    bool showSaveDialog() override;
    std::string confirmedImagePath() override;
    void setStatusText(const std::string& text) override;
    void repaintNow() override;
    void showMessage(const std::string& text, const std::string& caption) override;

private:
    void placeControls();
    void prepareSaveDialog();
    void repaintAfterModal();
    void describeStatus(bool now);

    card::VolumeBackend& backend_;
    TavrinForm form_{*this};
    QString confirmedPath_;
    bool dumpRunning_ = false;
    std::chrono::steady_clock::time_point statusDescribedAt_{};
};
