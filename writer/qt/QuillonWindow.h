#pragma once
// Quillon's window: the drive field, the open dialog choosing the image file,
// the status label and the progress panel that the card write keeps current,
// and the buttons that pick a file and start the write. The write itself
// (CardWrite.h) only sees this window as a WriteWindow.

#include "QuillonForm.h"
#include "DriveField.h"
#include "FitLabel.h"
#include "VolumeBackend.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QWidget>

#include <memory>

class TForm1 : public QWidget, public QuillonView {
    Q_OBJECT

    // The bar's own style, so that it fills continuously whatever style the
    // rest of the window has. A widget does not own the style it is given, so
    // this one is declared before the bar and outlives it.
    std::unique_ptr<QStyle> barStyle_;

public:
    explicit TForm1(card::VolumeBackend& backend, QWidget* parent = nullptr);

    // The controls, in the order of the window's layout table, except that
    // Panel1 comes before the bar it holds: a child value member has to be
    // destroyed before its parent.
    QPushButton btStart{this};
    QFileDialog OpenDialog1{this};
    cardui::FitLabel Label1{this};
    cardui::FitLabel lbFileName{this};
    cardui::DriveField cbDrive{this};
    cardui::FitLabel Label2{this};
    QLabel Panel1{this};
    QProgressBar ProgressBar1{&Panel1};
    QPushButton btPickFile{this};
    cardui::FitLabel Label3{this};
    cardui::FitLabel Label4{this};

    void btStartClick();
    void btPickFileClick();
    void cbDriveChange();
    void OpenDialog1SelectionChange(const QString& path);

    // QuillonView
    std::string driveText() override;
    std::string confirmedImagePath() override;
    bool showOpenDialog() override;
    void setStatusText(const std::string& text) override;
    void setProgress(int position) override;
    void setProgressVisible(bool visible) override;
    void repaintNow() override;
    void showMessage(const std::string& text, const std::string& caption) override;

private:
    void placeControls();
    void preparePanel();
    void prepareOpenDialog();
    void repaintAfterModal();

    card::VolumeBackend& backend_;
    QuillonForm form_{*this};
    QString confirmedPath_;
    bool writeRunning_ = false;
};
