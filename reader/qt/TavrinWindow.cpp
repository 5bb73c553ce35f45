#include "reader/qt/TavrinWindow.h"

#include "core/card/VolumeBackend.h"
#include "core/window/qt/Application.h"
#include "core/window/qt/MessageBox.h"
#include "reader/TavrinWindowTable.h"

#include <QIcon>

// The resources live in a static library; naming them here keeps the linker
// from dropping them. Outside any namespace, as Q_INIT_RESOURCE requires.
static void initTavrinResources() { Q_INIT_RESOURCE(tavrin); }

const card::Control& TForm1::row(std::string_view name) { return tavrinWindowTable().control(name); }

TForm1::TForm1(card::VolumeBackend& backend, QWidget* parent)
    : MainWindow(tavrinWindowTable(), parent), form_(*this, backend) {
    initTavrinResources();
    setObjectName("TForm1");
    setWindowIcon(QIcon(":/tavrin.xpm"));
    connectHandlers();
    cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });
    applyTabOrder();
    btStart.setFocus();
}

void TForm1::connectHandlers() {
    cardui::connectHandler(&btStart, &QPushButton::clicked, this, &TForm1::btStartClick);
    cardui::connectHandler(&cbDrive, &cardui::DriveField::changedByUser, this, &TForm1::cbDriveChange);
    cardui::connectHandler(&SaveDialog1, &QFileDialog::currentChanged, this, &TForm1::SaveDialog1SelectionChange);
}

std::string TForm1::driveText() { return cbDrive.driveText(); }

void TForm1::applyDriveRule() { cbDrive.applyDriveRule(); }

std::optional<std::string> TForm1::showSaveDialog(const std::string& initialPath) {
    const std::optional<QString> confirmed = SaveDialog1.choosePath(QString::fromStdString(initialPath));
    if (!confirmed) return std::nullopt;
    return confirmed->toStdString();
}

void TForm1::setFileNameText(const std::string& text) { lbFileName.setFittedText(QString::fromStdString(text)); }

void TForm1::setStatusText(const std::string& text) {
    Label3.setFittedText(QString::fromStdString(text));
    describeStatus(text.empty());
}

// A screen reader names the label by what it is and reads what it says. The
// count changes with every block: told once a second, at every box and when
// the label is emptied, it keeps the listener informed without millions of
// announcements.
void TForm1::describeStatus(bool now) {
    const auto current = std::chrono::steady_clock::now();
    if (!now && current - statusDescribedAt_ < std::chrono::seconds(1)) return;
    statusDescribedAt_ = current;
    Label3.setAccessibleDescription(Label3.text());
}

void TForm1::repaintNow() { Label3.repaintChanged(); }

void TForm1::repaintWindow() { repaint(); }

void TForm1::showMessage(const std::string& text, const std::string& caption) {
    describeStatus(true);
    cardui::showMessageBox(text, caption);
}
