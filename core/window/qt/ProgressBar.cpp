/*
 * A Fusion-styled bar whose value can be stored without a repaint. undrawn_ marks a stored but
 * unpainted value until drawChanged() or any paint clears it.
 */
#include "core/window/qt/ProgressBar.h"

#include "core/window/qt/WindowLook.h"

#include <QStyleFactory>

namespace cardui {

detail::OwnStyle::OwnStyle() : barStyle(QStyleFactory::create("Fusion")) {}

ProgressBar::ProgressBar(QWidget* panel, const card::Control& row) : QProgressBar(panel) {
    setObjectName(nameOf(row));
    setGeometry(placeOf(row));
    setStyle(barStyle.get());
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void ProgressBar::setValueUndrawn(int value) {
    if (value == this->value()) return;
    // With updates disabled, the update request from setValue() is dropped, and only the value is
    // kept.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setValue(value);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    undrawn_ = true;
}

void ProgressBar::drawChanged() {
    if (undrawn_) repaint();
}

void ProgressBar::paintEvent(QPaintEvent* event) {
    undrawn_ = false;
    QProgressBar::paintEvent(event);
}

} // namespace cardui
