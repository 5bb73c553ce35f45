#include "QuillonWindow.h"

#include "MessageBox.h"
#include "QuillonWindowTable.h"
#include "RunningFlag.h"
#include "WideText.h"

#include <windows.h>

TForm1::TForm1(card::VolumeBackend& backend)
    : frame_(quillonWindowTable()),
      btStart(frame_, quillonWindowTable().control("btStart")),
      OpenDialog1(quillonWindowTable().control("OpenDialog1"), cardwin32::ImageFileDialog::Kind::Open),
      Label1(frame_, quillonWindowTable().control("Label1")),
      lbFileName(frame_, quillonWindowTable().control("lbFileName")),
      cbDrive(frame_, quillonWindowTable().control("cbDrive")),
      Label2(frame_, quillonWindowTable().control("Label2")),
      Panel1(frame_, quillonWindowTable().control("Panel1")),
      ProgressBar1(frame_, quillonWindowTable().control("ProgressBar1"), Panel1.handle()),
      btPickFile(frame_, quillonWindowTable().control("btPickFile")),
      Label3(frame_, quillonWindowTable().control("Label3")),
      Label4(frame_, quillonWindowTable().control("Label4")),
      backend_(backend) {
    btStart.onClick = [this] { btStartClick(); };
    btPickFile.onClick = [this] { btPickFileClick(); };
    cbDrive.onUserChange = [this] { cbDriveChange(); };
    cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });
    OpenDialog1.onSelectionChange = [this](const std::wstring& path) { OpenDialog1SelectionChange(path); };
    frame_.applyTabOrder();
    SetFocus(btStart.handle());
}

void TForm1::btStartClick() {
    // A message box's own loop can still deliver a click that was queued
    // before it opened; the write holds the card and the file open meanwhile.
    if (writeRunning_) return;
    const cardwin32::RunningFlag running(writeRunning_);
    card::runCardWrite(form_, backend_);
}

void TForm1::btPickFileClick() {
    if (writeRunning_) return;
    showOpenDialog(); // a cancel keeps the file confirmed before
}

void TForm1::cbDriveChange() { cbDrive.applyDriveRule(); }

void TForm1::OpenDialog1SelectionChange(const std::wstring& path) { lbFileName.setFittedText(path); }

std::string TForm1::driveText() { return cbDrive.driveText(); }

std::string TForm1::confirmedImagePath() { return cardwin32::utf8FromWide(confirmedPath_); }

// The write repaints the whole window itself right after the dialog, or shows
// a box, after which the window is repainted.
bool TForm1::showOpenDialog() {
    const auto confirmed = OpenDialog1.show(handle(), confirmedPath_);
    if (!confirmed) return false;
    confirmedPath_ = *confirmed;
    return true;
}

void TForm1::setStatusText(const std::string& text) { Label3.setFittedText(cardwin32::wideFromUtf8(text)); }

// The bar draws itself when its position shows differently; drawn here and
// now, since no message loop runs during a write.
void TForm1::setProgress(int position) {
    ProgressBar1.setPosition(position);
    frame_.repaintPending();
}

// What changes on screen is drawn here and now: the panel when it comes up,
// the window behind it when it goes.
void TForm1::setProgressVisible(bool visible) {
    if (Panel1.isVisible() == visible) return;
    Panel1.setVisible(visible);
    frame_.repaintPending();
}

void TForm1::repaintNow() { frame_.repaintNow(); }

void TForm1::showMessage(const std::string& text, const std::string& caption) {
    cardwin32::showMessageBox(text, caption);
    repaintAfterModal();
}

// No message loop runs during a write: what a box covered is drawn again at
// once, not when the write ends.
void TForm1::repaintAfterModal() {
    if (writeRunning_) frame_.repaintNow();
}
