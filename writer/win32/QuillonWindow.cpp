#include "writer/win32/QuillonWindow.h"

#include "core/card/VolumeBackend.h"
#include "core/window/win32/MessageBox.h"
#include "core/window/win32/WideText.h"
#include "writer/QuillonWindowTable.h"

#include <windows.h>

const card::WindowTable& TForm1::table() { return quillonWindowTable(); }

const card::Control& TForm1::row(std::string_view name) { return table().control(name); }

TForm1::TForm1(card::VolumeBackend& backend) : form_(*this, backend) {
    btStart.onClick = [this] { btStartClick(); };
    btPickFile.onClick = [this] { btPickFileClick(); };
    cbDrive.onUserChange = [this] { cbDriveChange(); };
    cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });
    OpenDialog1.onSelectionChange = [this](const std::wstring& path) { OpenDialog1SelectionChange(path); };
    frame_.applyTabOrder();
    SetFocus(btStart.handle());
}

void TForm1::OpenDialog1SelectionChange(const std::wstring& path) {
    form_.OpenDialog1SelectionChange(cardwin32::utf8FromWide(path));
}

std::string TForm1::driveText() { return cbDrive.driveText(); }

void TForm1::applyDriveRule() { cbDrive.applyDriveRule(); }

std::optional<std::string> TForm1::showOpenDialog(const std::string& initialPath) {
    const auto confirmed = OpenDialog1.show(handle(), cardwin32::wideFromUtf8(initialPath));
    if (!confirmed) return std::nullopt;
    return cardwin32::utf8FromWide(*confirmed);
}

void TForm1::setFileNameText(const std::string& text) { lbFileName.setFittedText(cardwin32::wideFromUtf8(text)); }

void TForm1::setStatusText(const std::string& text) { Label3.setFittedText(cardwin32::wideFromUtf8(text)); }

// The bar marks itself to be drawn again when its position shows
// differently. It takes the position when it is drawn, by repaintNow() or
// with the panel coming up: a control's new position costs a trip to the
// window system (some 100 us under Wine), and a fast card's steps come
// faster than the screen's frames.
void TForm1::setProgress(int position) {
    progress_ = position;
    progressShown_ = false;
}

void TForm1::showProgress() {
    if (progressShown_) return;
    ProgressBar1.setPosition(progress_);
    progressShown_ = true;
}

// No message loop runs during a write: what is marked is drawn here and now.
void TForm1::repaintNow() {
    showProgress();
    frame_.repaintPending();
}

// What changes on screen is drawn here and now: the panel when it comes up,
// with the bar where it stands, the window behind it when it goes.
void TForm1::setProgressVisible(bool visible) {
    if (Panel1.isVisible() == visible) return;
    if (visible) showProgress();
    Panel1.setVisible(visible);
    frame_.repaintPending();
}

// No message loop runs during a write: the window is drawn here and now, not
// when the write ends.
void TForm1::repaintWindow() {
    showProgress();
    frame_.repaintNow();
}

void TForm1::showMessage(const std::string& text, const std::string& caption) {
    cardwin32::showMessageBox(text, caption);
}
