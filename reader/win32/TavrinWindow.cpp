#include "TavrinWindow.h"

#include "MessageBox.h"
#include "TavrinWindowTable.h"
#include "WideText.h"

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

void TForm1::setStatusText(const std::string& text) { Label3.setFittedText(cardwin32::wideFromUtf8(text)); }

// Only what changed since the last repaint is drawn: the status label, after
// every block.
void TForm1::repaintNow() { frame_.repaintPending(); }

// No message loop runs during a dump: what a dialog or box covered is drawn
// again at once, not when the dump ends.
void TForm1::repaintWindow() { frame_.repaintNow(); }

void TForm1::showMessage(const std::string& text, const std::string& caption) {
    cardwin32::showMessageBox(text, caption);
}
