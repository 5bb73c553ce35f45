/*
 * Shows text as plain text under the caption in an application-modal box with one OK button, and
 * returns once it is closed.
 */
#include "MessageBox.h"

#include <QMessageBox>

namespace cardui {

void showMessageBox(const std::string& text, const std::string& caption) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace cardui
