#include "QuillonWindow.h"

#include "Application.h"
#include "ImageFileDialog.h"
#include "MessageBox.h"
#include "QuillonWindowTable.h"
#include "WindowLook.h"

#include <QIcon>
#include <QScopedValueRollback>
#include <QStringList>
#include <QStyleFactory>

// The resources live in a static library; naming them here keeps the linker
// from dropping them. Outside any namespace, as Q_INIT_RESOURCE requires.
static void initQuillonResources() { Q_INIT_RESOURCE(quillon); }

namespace {

// Qt's form of such a filter: "description (pattern pattern ...)" for each pair.
QStringList nameFiltersOf(const QString& barSeparated) {
    const QStringList parts = barSeparated.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters;
}

} // namespace

TForm1::TForm1(card::VolumeBackend& backend, QWidget* parent)
    : QWidget(parent), barStyle_(QStyleFactory::create("Fusion")), backend_(backend) {
    initQuillonResources();
    setObjectName("TForm1");
    setWindowIcon(QIcon(":/quillon.xpm"));
    cardui::applyMainWindowLook(*this, quillonWindowTable());
    placeControls();
    preparePanel();
    prepareOpenDialog();

    cardui::connectHandler(&btStart, &QPushButton::clicked, this, &TForm1::btStartClick);
    cardui::connectHandler(&btPickFile, &QPushButton::clicked, this, &TForm1::btPickFileClick);
    cardui::connectHandler(&cbDrive, &cardui::DriveField::changedByUser, this, &TForm1::cbDriveChange);
    cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });

    cardui::applyTabOrder(*this, quillonWindowTable());
    btStart.setFocus();
}

void TForm1::placeControls() {
    const card::WindowTable& table = quillonWindowTable();
    cardui::placeButton(btStart, table.control("btStart"));
    Label1.place(table.control("Label1"));
    lbFileName.place(table.control("lbFileName"));
    cbDrive.move(cardui::placeOf(table.control("cbDrive")).topLeft());
    Label2.place(table.control("Label2"));
    cardui::placeButton(btPickFile, table.control("btPickFile"));
    Label3.place(table.control("Label3"));
    Label4.place(table.control("Label4"));

    // What a screen reader says for the controls; nothing on screen changes.
    Label2.setBuddy(&cbDrive);
    Label3.setAccessibleName("状态"); // status
}

// The panel is a label with a raised frame: a panel shows its caption centred,
// here covered by the bar it holds.
void TForm1::preparePanel() {
    const card::Control& panel = quillonWindowTable().control("Panel1");
    Panel1.setObjectName("Panel1");
    Panel1.setGeometry(cardui::placeOf(panel));
    Panel1.setText(cardui::textOf(panel));
    Panel1.setAlignment(Qt::AlignCenter);
    Panel1.setFrameStyle(QFrame::Panel | QFrame::Raised);
    QPalette silverPalette = Panel1.palette();
    silverPalette.setColor(QPalette::Window, cardui::silver());
    Panel1.setPalette(silverPalette);
    // Its own role: it would otherwise take the window's button-shadow one.
    Panel1.setBackgroundRole(QPalette::Window);
    Panel1.setAutoFillBackground(true);
    Panel1.setAccessibleName("进度面板"); // progress panel
    Panel1.hide();

    ProgressBar1.setObjectName("ProgressBar1");
    ProgressBar1.setGeometry(cardui::placeOf(quillonWindowTable().control("ProgressBar1")));
    ProgressBar1.setStyle(barStyle_.get());
    ProgressBar1.setRange(0, 100);
    ProgressBar1.setValue(0);
    ProgressBar1.setTextVisible(false);
    ProgressBar1.setAccessibleName("写入进度"); // write progress
}

void TForm1::prepareOpenDialog() {
    OpenDialog1.setObjectName("OpenDialog1");
    cardui::prepareImageFileDialog(OpenDialog1);
    OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1.setFileMode(QFileDialog::ExistingFile);
    OpenDialog1.setNameFilters(nameFiltersOf(cardui::textOf(quillonWindowTable().control("OpenDialog1"))));
    // The user sees the description alone; the pattern only filters.
    OpenDialog1.setOption(QFileDialog::HideNameFilterDetails);
    cardui::connectHandler(&OpenDialog1, &QFileDialog::currentChanged, this, &TForm1::OpenDialog1SelectionChange);
}

void TForm1::btStartClick() {
    // A message box's own loop can still deliver a click that was queued
    // before it opened; the write holds the card and the file open meanwhile.
    if (writeRunning_) return;
    const QScopedValueRollback running(writeRunning_, true);
    card::runCardWrite(form_, backend_);
}

void TForm1::btPickFileClick() {
    if (writeRunning_) return;
    showOpenDialog(); // a cancel keeps the file confirmed before
}

void TForm1::cbDriveChange() { cbDrive.applyDriveRule(); }

void TForm1::OpenDialog1SelectionChange(const QString& path) { lbFileName.setFittedText(path); }

std::string TForm1::driveText() { return cbDrive.driveText(); }

std::string TForm1::confirmedImagePath() { return confirmedPath_.toStdString(); }

// The write repaints the whole window itself right after the dialog, or shows
// a box, after which the window is repainted.
bool TForm1::showOpenDialog() {
    if (!cardui::execCentredOnScreen(OpenDialog1, confirmedPath_)) return false;
    confirmedPath_ = OpenDialog1.selectedFiles().value(0);
    return true;
}

// A screen reader names the label by what it is and reads what it says.
void TForm1::setStatusText(const std::string& text) {
    const QString status = QString::fromStdString(text);
    Label3.setFittedText(status);
    Label3.setAccessibleDescription(status);
}

// The bar repaints itself, at once, when its position shows differently.
void TForm1::setProgress(int position) { ProgressBar1.setValue(position); }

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

void TForm1::repaintNow() { repaint(); }

void TForm1::showMessage(const std::string& text, const std::string& caption) {
    cardui::showMessageBox(text, caption);
    repaintAfterModal();
}

// No event loop runs during a write: without a compositing window manager,
// what a box covered would stay on the screen until the write ends.
void TForm1::repaintAfterModal() {
    if (writeRunning_) repaint();
}
