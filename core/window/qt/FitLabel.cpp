#include "core/window/qt/FitLabel.h"

#include "core/window/qt/WindowLook.h"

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

FitLabel::FitLabel(QWidget* parent, const card::Control& row) : FitLabel(parent) { place(row); }

void FitLabel::place(const char* name, QPoint at, const QFont& font, const QString& text) {
    setObjectName(name);
    setFont(font);
    move(at);
    setFittedText(text);
}

void FitLabel::place(const card::Control& control) {
    const QByteArray name(control.name.data(), static_cast<qsizetype>(control.name.size()));
    place(name.constData(), {control.place.left, control.place.top}, fontOf(control.font), textOf(control));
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
    QWidget* window = parentWidget();
    if (!window) {
        repaint();
        changed_ = QRegion();
        return;
    }
    // The label's own area through the label: a repaint of the window would
    // leave alone what the window paints nothing of itself under, such as a
    // label painting all of itself or a control beneath the label.
    const QRegion own = changed_ & geometry();
    const QRegion uncovered = changed_ - own;
    changed_ = QRegion();
    if (own.isEmpty()) {
        window->repaint(uncovered);
        return;
    }
    // Marked on the window first, the area the label left is painted in the
    // same pass as the label.
    if (!uncovered.isEmpty()) window->update(uncovered);
    repaint(own.translated(-pos()));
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
