/*
 * Sets up and shows the image file dialog. prepareImageFileDialog fixes Qt's own dialog, the
 * default suffix and the size grip once. execCentredOnScreen, called for each showing, fills in
 * the last confirmed name, sizes the dialog, centres it on a screen and runs it modally.
 */
#include "ImageFileDialog.h"

#include "ImageHeader.h"

#include <QFileDialog>
#include <QScreen>
#include <QStyle>

namespace cardui {

void prepareImageFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(card::kImageExtension);
    dialog.setSizeGripEnabled(true);
}

bool execCentredOnScreen(QFileDialog& dialog, const QString& lastConfirmed) {
    if (!lastConfirmed.isEmpty()) dialog.selectFile(lastConfirmed);
    // The size hint is taken only while nothing has set the dialog's size; later showings keep the
    // size set before.
    if (!dialog.testAttribute(Qt::WA_Resized)) dialog.resize(dialog.sizeHint());
    // Centres on the parent's screen, or on the dialog's own screen when it has no parent.
    const QWidget* placedBy = dialog.parentWidget() ? dialog.parentWidget() : &dialog;
    if (const QScreen* screen = placedBy->screen()) {
        dialog.setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog.size(), screen->availableGeometry()));
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace cardui
