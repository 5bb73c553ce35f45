#include "reader/win32/TavrinWindow.h"

#include "core/card/VolumeBackend.h"
#include "core/window/win32/MessageBox.h"
#include "core/window/win32/WideText.h"
#include "reader/TavrinWindowTable.h"

#include <windows.h>

const card::WindowTable& TForm1::table() { return tavrinWindowTable(); }

const card::Control& TForm1::row(std::string_view name) { return table().control(name); }

TForm1::TForm1(card::VolumeBackend& backend) : form_(*this, backend) {
    btStart.onClick = [this] { btStartClick(); };
    cbDrive.onUserChange = [this] { cbDriveChange(); };
    cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });
    SaveDialog1.onSelectionChange = [this](const std::wstring& path) { SaveDialog1SelectionChange(path); };
    frame_.applyTabOrder();
    SetFocus(btStart.handle());
}

void TForm1::SaveDialog1SelectionChange(const std::wstring& path) {
    form_.SaveDialog1SelectionChange(cardwin32::utf8FromWide(path));
}

std::string TForm1::driveText() { return cbDrive.driveText(); }

void TForm1::applyDriveRule() { cbDrive.applyDriveRule(); }

std::optional<std::string> TForm1::showSaveDialog(const std::string& initialPath) {
    const auto confirmed = SaveDialog1.show(handle(), cardwin32::wideFromUtf8(initialPath));
    if (!confirmed) return std::nullopt;
    return cardwin32::utf8FromWide(*confirmed);
}

void TForm1::setFileNameText(const std::string& text) { lbFileName.setFittedText(cardwin32::wideFromUtf8(text)); }

// The count changes with every block, and the label takes it when it is
// drawn, at the screen's pace: a static control's new text costs a trip to
// the window system and a measure of the text (some 100 us under Wine), more
// than a card's block. An emptied label, the dump's end, takes it at once:
// the message loop that follows draws it.
void TForm1::setStatusText(const std::string& text) {
    statusText_ = text;
    statusShown_ = false;
    if (text.empty()) showStatusText();
}

void TForm1::showStatusText() {
    if (statusShown_) return;
    Label3.setFittedText(cardwin32::wideFromUtf8(statusText_));
    statusShown_ = true;
}

// Only what changed since the last repaint is drawn: the status label, at the
// screen's pace.
void TForm1::repaintNow() {
    showStatusText();
    frame_.repaintPending();
}

// No message loop runs during a dump: what a dialog or box covered is drawn
// again at once, not when the dump ends.
void TForm1::repaintWindow() {
    showStatusText();
    frame_.repaintNow();
}

void TForm1::showMessage(const std::string& text, const std::string& caption) {
    showStatusText();
    cardwin32::showMessageBox(text, caption);
}
