/*
 * Both public calls share one local box that differs only by its icon. exec() blocks until the
 * user closes it, and the box is destroyed on return.
 */
#include "core/window/qt/MessageBox.h"

#include <QMessageBox>

namespace cardui {
namespace {

void showBox(const std::string& text, const std::string& caption, QMessageBox::Icon icon) {
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(QString::fromStdString(caption));
    // Plain text keeps a message containing angle brackets from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void showMessageBox(const std::string& text, const std::string& caption) {
    showBox(text, caption, QMessageBox::NoIcon);
}

void showStopMessageBox(const std::string& text, const std::string& caption) {
    showBox(text, caption, QMessageBox::Critical);
}

} // namespace cardui
