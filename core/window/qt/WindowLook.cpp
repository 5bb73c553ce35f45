#include "core/window/qt/WindowLook.h"

#include <QLabel>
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

QFont windowFont() { return fontOfPixelSize(card::kWindowFontPixels); }

QFont largeBoldFont() {
    QFont font = fontOfPixelSize(card::kLargeBoldFontPixels);
    font.setBold(true);
    return font;
}

QFont fontOf(card::ControlFont font) { return font == card::ControlFont::LargeBold ? largeBoldFont() : windowFont(); }

QColor silver() { return {card::kSilver.red, card::kSilver.green, card::kSilver.blue}; }

QRect placeOf(const card::Control& control) {
    return {control.place.left, control.place.top, control.place.width, control.place.height};
}

QString textOf(const card::Control& control) {
    return QString::fromUtf8(control.text.data(), static_cast<qsizetype>(control.text.size()));
}

QString nameOf(const card::Control& control) {
    return QString::fromUtf8(control.name.data(), static_cast<qsizetype>(control.name.size()));
}

void applyMainWindowLook(QWidget& window, const card::WindowTable& table) {
    const QSize clientSize(table.clientWidth, table.clientHeight);
    window.setWindowTitle(QString::fromUtf8(table.title.data(), static_cast<qsizetype>(table.title.size())));
    window.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(clientSize);
    window.move(table.left, table.top);
    // The role, not a colour copied into the palette: child windows such as the
    // file dialogs keep their own background. On a Dark background Qt would
    // draw texts in the Light colour; the window and its labels (FitLabel)
    // keep the window-text colour.
    window.setBackgroundRole(QPalette::Dark);
    window.setForegroundRole(QPalette::WindowText);
    window.setAutoFillBackground(true);
    window.setFont(windowFont());
}

void nameForScreenReaders(QWidget& window, const card::WindowTable& table) {
    const auto child = [&window](std::string_view name) {
        return window.findChild<QWidget*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    };
    for (const card::ScreenReaderName& named : table.screenReaderNames) {
        QWidget* control = child(named.control);
        if (!control) continue;
        // A label that names a control is its buddy: Qt then gives the
        // control the label's text, and the label's shortcut moves to it.
        auto* label = named.label.empty() ? nullptr : qobject_cast<QLabel*>(child(named.label));
        if (label) {
            label->setBuddy(control);
        } else {
            const std::string_view name = table.screenReaderName(named);
            control->setAccessibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        }
    }
}

void applyTabOrder(QWidget& window, const card::WindowTable& table) {
    QWidget* previous = nullptr;
    for (const std::string_view name : table.tabOrder()) {
        auto* control = window.findChild<QWidget*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        if (!control || control->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace cardui
