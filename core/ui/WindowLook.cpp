#include "WindowLook.h"

#include <QWidget>

namespace cardui {
namespace {

const char* const kFontFamily = "MS Sans Serif";

} // namespace

QFont windowFont() {
    QFont font(kFontFamily);
    font.setPixelSize(11);
    return font;
}

QFont largeBoldFont() {
    QFont font(kFontFamily);
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

QColor silver() { return {192, 192, 192}; }

void applyMainWindowLook(QWidget& window, QPoint topLeft, QSize clientSize) {
    window.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(clientSize);
    window.move(topLeft);
    // The role, not a colour copied into the palette: child windows such as the
    // file dialogs keep their own background.
    window.setBackgroundRole(QPalette::Dark);
    window.setAutoFillBackground(true);
    window.setFont(windowFont());
}

} // namespace cardui
