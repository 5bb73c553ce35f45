#pragma once
// What the save dialog of the reader and the open dialog of the writer share:
// Qt's own file dialog (the platform's native one reports no selection changes
// and cannot be driven by tests), default extension "Kelpt", resizable, shown
// centred on the screen with the name confirmed last filled in. Qt's dialog has
// no read-only check box to hide.
//
// Use, with the dialog a value member of the window:
//
//   cardui::prepareImageFileDialog(SaveDialog1);
//   SaveDialog1.setAcceptMode(QFileDialog::AcceptSave);  // the rest is the window's
//   ...
//   if (cardui::execCentredOnScreen(SaveDialog1, lastConfirmed))
//       lastConfirmed = SaveDialog1.selectedFiles().value(0);

#include <QString>

class QFileDialog;

namespace cardui {

void prepareImageFileDialog(QFileDialog& dialog);

// Shows the dialog application-modal and returns true when the user confirmed
// a name.
bool execCentredOnScreen(QFileDialog& dialog, const QString& lastConfirmed);

} // namespace cardui
