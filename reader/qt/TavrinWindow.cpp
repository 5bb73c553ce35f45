#include "TavrinWindow.h"

#include "Application.h"
#include "ImageFileDialog.h"
#include "MessageBox.h"
#include "TavrinWindowTable.h"
#include "WindowLook.h"

#include <QIcon>
#include <QScopedValueRollback>

// The resources live in a static library; naming them here keeps the linker
// from dropping them. Outside any namespace, as Q_INIT_RESOURCE requires.
static void initTavrinResources() { Q_INIT_RESOURCE(tavrin); }

TForm1::TForm1(card::VolumeBackend& backend, QWidget* parent) : QWidget(parent), backend_(backend) {
    initTavrinResources();
    setObjectName("TForm1");
    setWindowIcon(QIcon(":/tavrin.xpm"));
    cardui::applyMainWindowLook(*this, tavrinWindowTable());
    placeControls();
    prepareSaveDialog();

    cardui::connectHandler(&btStart, &QPushButton::clicked, this, &TForm1::btStartClick);
    cardui::connectHandler(&cbDrive, &cardui::DriveField::changedByUser, this, &TForm1::cbDriveChange);
    cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });

    cardui::applyTabOrder(*this, tavrinWindowTable());
    btStart.setFocus();
}

void TForm1::placeControls() {
    const card::WindowTable& table = tavrinWindowTable();
    cardui::placeButton(btStart, table.control("btStart"));
    Label1.place(table.control("Label1"));
    lbFileName.place(table.control("lbFileName"));
    cbDrive.move(cardui::placeOf(table.control("cbDrive")).topLeft());
    Label2.place(table.control("Label2"));
    Label3.place(table.control("Label3"));
    Label4.place(table.control("Label4"));

    // What a screen reader says for the controls; nothing on screen changes.
    Label2.setBuddy(&cbDrive);
    Label3.setAccessibleName("Status");
}

void TForm1::prepareSaveDialog() {
    SaveDialog1.setObjectName("SaveDialog1");
    cardui::prepareImageFileDialog(SaveDialog1);
    SaveDialog1.setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1.setOption(QFileDialog::DontConfirmOverwrite);
    cardui::connectHandler(&SaveDialog1, &QFileDialog::currentChanged, this, &TForm1::SaveDialog1SelectionChange);
}

void TForm1::btStartClick() {
    // A message box's own loop can still deliver a click that was queued
    // before it opened; the dump holds the card and the files open meanwhile.
    if (dumpRunning_) return;
    const QScopedValueRollback running(dumpRunning_, true);
    card::runCardDump(form_, backend_);
}

void TForm1::cbDriveChange() { cbDrive.applyDriveRule(); }

void TForm1::SaveDialog1SelectionChange(const QString& path) { lbFileName.setFittedText(path); }

std::string TForm1::driveText() { return cbDrive.driveText(); }

bool TForm1::showSaveDialog() {
    const bool confirmed = cardui::execCentredOnScreen(SaveDialog1, confirmedPath_);
    repaintAfterModal();
    if (!confirmed) return false;
    confirmedPath_ = SaveDialog1.selectedFiles().value(0);
    return true;
}

std::string TForm1::confirmedImagePath() { return confirmedPath_.toStdString(); }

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

void TForm1::showMessage(const std::string& text, const std::string& caption) {
    describeStatus(true);
    cardui::showMessageBox(text, caption);
    repaintAfterModal();
}

// No event loop runs during a dump: without a compositing window manager,
// what a dialog or box covered would stay on the screen until the dump ends.
void TForm1::repaintAfterModal() {
    if (dumpRunning_) repaint();
}
