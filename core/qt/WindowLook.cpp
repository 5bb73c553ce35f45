#include "WindowLook.h"

#include <QPushButton>
#include <QWidget>

namespace cardui {
namespace {

// Where "MS Sans Serif" is missing, a sans serif of about its width keeps the
// texts inside the places the layout gives them (the usual default sans is
// wide enough to run the drive caption into the drive field).
QFont fontOfPixelSize(int pixels) {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial"});
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QFont windowFont() { return fontOfPixelSize(11); }

QFont largeBoldFont() {
    QFont font = fontOfPixelSize(16);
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
    // file dialogs keep their own background. On a Dark background Qt would
    // draw texts in the Light colour; the window and its labels (FitLabel)
    // keep the window-text colour.
    window.setBackgroundRole(QPalette::Dark);
    window.setForegroundRole(QPalette::WindowText);
    window.setAutoFillBackground(true);
    window.setFont(windowFont());
}

void placeButton(QPushButton& button, const char* name, QRect at, const QString& text) {
    button.setObjectName(name);
    button.setText(text);
    button.setGeometry(at);
    // Outside a QDialog a button is no automatic default; this only lets the
    // focused button take Return and Enter.
    button.setAutoDefault(true);
}

} // namespace cardui
