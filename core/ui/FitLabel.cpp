#include "FitLabel.h"

#include <QEvent>

namespace cardui {

FitLabel::FitLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Also on a window with a dark background role, where Qt would pick Light.
    setForegroundRole(QPalette::WindowText);
    setWordWrap(false);
    setMargin(0);
    setIndent(0);
    // A label is drawn on the window, beneath the controls: where its blanks
    // run under a control, the click is the control's.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fitToText();
}

void FitLabel::place(const char* name, QPoint at, const QFont& font, const QString& text) {
    setObjectName(name);
    setFont(font);
    move(at);
    setFittedText(text);
}

void FitLabel::setFittedText(const QString& text) {
    if (text == this->text()) return;
    const QRect before = geometry();
    setText(text);
    fitToText();
    changed_ += before;
    changed_ += geometry();
}

void FitLabel::markChanged(const QRect& area) { changed_ += area.translated(pos()); }

void FitLabel::repaintChanged() {
    if (changed_.isEmpty()) return;
    if (QWidget* window = parentWidget()) {
        window->repaint(changed_);
    } else {
        repaint();
    }
    changed_ = QRegion();
}

void FitLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitToText();
}

void FitLabel::fitToText() {
    const QFontMetrics metrics = fontMetrics();
    const QString shown = text().isEmpty() ? QStringLiteral(" ") : text();
    resize(metrics.horizontalAdvance(shown), metrics.height());
}

} // namespace cardui
