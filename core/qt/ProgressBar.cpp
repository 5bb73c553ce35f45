/*
 * Builds the bar from its table row with the Fusion style, which is held by the OwnStyle base so
 * that the style outlives the bar.
 */
#include "ProgressBar.h"

#include "WindowLook.h"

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

} // namespace cardui
