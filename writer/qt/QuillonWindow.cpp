#include "writer/qt/QuillonWindow.h"

#include "core/card/VolumeBackend.h"
#include "core/window/qt/Application.h"
#include "core/window/qt/MessageBox.h"
#include "writer/QuillonWindowTable.h"

#include <QIcon>

// The resources live in a static library; naming them here keeps the linker
// from dropping them. Outside any namespace, as Q_INIT_RESOURCE requires.
static void initQuillonResources() { Q_INIT_RESOURCE(quillon); }

const card::Control& TForm1::row(std::string_view name) { return quillonWindowTable().control(name); }

TForm1::TForm1(card::VolumeBackend& backend, QWidget* parent)
    : MainWindow(quillonWindowTable(), parent), form_(*this, backend) {
    initQuillonResources();
    setObjectName("TForm1");
    setWindowIcon(QIcon(":/quillon.xpm"));
    connectHandlers();
    cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });
    applyTabOrder();
    btStart.setFocus();
}

void TForm1::connectHandlers() {
    cardui::connectHandler(&btStart, &QPushButton::clicked, this, &TForm1::btStartClick);
    cardui::connectHandler(&btPickFile, &QPushButton::clicked, this, &TForm1::btPickFileClick);
    cardui::connectHandler(&cbDrive, &cardui::DriveField::changedByUser, this, &TForm1::cbDriveChange);
    cardui::connectHandler(&OpenDialog1, &QFileDialog::currentChanged, this, &TForm1::OpenDialog1SelectionChange);
}

std::string TForm1::driveText() { return cbDrive.driveText(); }

void TForm1::applyDriveRule() { cbDrive.applyDriveRule(); }

std::optional<std::string> TForm1::showOpenDialog(const std::string& initialPath) {
    const std::optional<QString> confirmed = OpenDialog1.choosePath(QString::fromStdString(initialPath));
    if (!confirmed) return std::nullopt;
    return confirmed->toStdString();
}

void TForm1::setFileNameText(const std::string& text) { lbFileName.setFittedText(QString::fromStdString(text)); }

// A screen reader names the label by what it is and reads what it says.
void TForm1::setStatusText(const std::string& text) {
    const QString status = QString::fromStdString(text);
    Label3.setFittedText(status);
    Label3.setAccessibleDescription(status);
}

// Kept; painted by repaintNow(), or with the panel when it comes up.
void TForm1::setProgress(int position) { ProgressBar1.setValueUndrawn(position); }

// No event loop runs during a write: the bar is painted here and now.
void TForm1::repaintNow() { ProgressBar1.drawChanged(); }

// No event loop runs during a write, so what changes on screen is painted here
// and now: the panel when it comes up, the window behind it when it goes.
void TForm1::setProgressVisible(bool visible) {
    if (Panel1.isVisible() == visible) return;
    Panel1.setVisible(visible);
    if (visible) {
        Panel1.repaint();
    } else {
        repaint(Panel1.geometry());
    }
}

void TForm1::repaintWindow() { repaint(); }

void TForm1::showMessage(const std::string& text, const std::string& caption) { cardui::showMessageBox(text, caption); }
